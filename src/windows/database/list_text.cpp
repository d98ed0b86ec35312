#include "windows/database/list_text.h"

namespace {
QString Two(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

// Built by hand: the list makes one per patient, and stores hold many.
QString DateText(const ARBaseDate& d, bool yearOk)
{
    if (!yearOk)
        return QStringLiteral(" ");
    QString s = QString::number(d.year);
    const auto two = [&s](int v) {
        s += QLatin1Char('.');
        s += QLatin1Char(char('0' + v / 10));
        s += QLatin1Char(char('0' + v % 10));
    };
    if (d.month >= 1 && d.month <= 12) {
        two(d.month);
        if (d.day >= 1 && d.day <= 31)
            two(d.day);
    }
    return s;
}
} // namespace

QString PatientListDateText(const ARBaseDate& d) { return DateText(d, d.year > 1880 && d.year < 2230); }

QString PatientDetailDateText(const ARBaseDate& d) { return DateText(d, d.year > 1890); }

QString ExamDateTimeText(const ExamData& e)
{
    return QStringLiteral("%1.%2.%3  %4:%5:%6")
        .arg(e.examDate.year)
        .arg(Two(e.examDate.month), Two(e.examDate.day), Two(e.examTime.hour), Two(e.examTime.minute),
             Two(e.examTime.second));
}

int QuickFindScoreLower(const std::array<QString, 4>& fields, const std::array<QString, 4>& row)
{
    // Tested in the order surname, number, first name, birth date.
    static constexpr std::size_t kOrder[] = {2, 0, 1, 3};
    int score = 0;
    for (std::size_t i : kOrder)
        if (!fields[i].isEmpty() && row[i].size() >= fields[i].size() && row[i].startsWith(fields[i]))
            ++score;
    return score;
}

int QuickFindScore(const QStringList& fields, const QStringList& row)
{
    std::array<QString, 4> f, r;
    for (int i = 0; i < 4; ++i) {
        f[std::size_t(i)] = i < fields.size() ? fields[i].toLower() : QString();
        r[std::size_t(i)] = i < row.size() ? row[i].toLower() : QString();
    }
    return QuickFindScoreLower(f, r);
}

int QuickFindBestRow(const QStringList& fields, const QList<QStringList>& rows)
{
    int best = -1, bestScore = 0;
    for (int i = 0; i < rows.size(); ++i) {
        const int s = QuickFindScore(fields, rows[i]);
        if (s > bestScore) {
            best = i;
            bestScore = s;
        }
    }
    return best;
}
