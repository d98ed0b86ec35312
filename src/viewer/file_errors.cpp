#include "viewer/file_errors.h"

#include "core/message_sink.h"
#include "core/text.h"
#include "formats/read_error.h"
#include "strings/string_table.h"

std::u16string FileErrorReason(std::string_view e) { return ErrorText(ReaderError(e)); }

void ShowUnsupportedFile(std::string_view readerError)
{
    constexpr StringId kTextUnsupported = StringId::kUnsupportedFileFormat;
    ShowWarning(Str(kTextUnsupported), ToUtf8(FileErrorReason(readerError)));
}
