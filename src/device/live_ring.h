#pragma once
// The live signal's ring buffer: 845,000 16-bit words, 65,000 frames of 13
// words (I, II, V1-V6, III, aVR, aVL, aVF, status), 130 s at 500 frames per
// second. One thread writes (the live loop); the display and the recording
// read behind the write position without locks. Words are read and written
// through relaxed atomic references and the position is published with
// release/acquire, so a reader that takes the position once sees every frame
// below it complete.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace device {

class LiveRing {
public:
    static constexpr int32_t kWords = 845000;
    static constexpr int32_t kFrameWords = 13;
    static constexpr int32_t kFrames = kWords / kFrameWords;
    static constexpr int32_t kLastFrame = kWords - kFrameWords;  // 844,987
    static constexpr int kStatusWord = 12;
    static constexpr int16_t kValidSample = 0x80;                // status bit: a received sample
    using Frame = std::array<int16_t, kFrameWords>;

    LiveRing();

    // Writer side.
    void WriteFrame(int32_t word, const Frame& frame);
    void Publish(int32_t word, int64_t framesWritten);

    // Reader side.
    int32_t Position() const { return m_nRoundBuffPos.load(std::memory_order_acquire); }
    // Frames written since the transmission started (never wraps), published with the position.
    int64_t FramesWritten() const { return m_nFramesWritten.load(std::memory_order_acquire); }
    int16_t Word(int32_t index) const;
    Frame ReadFrame(int32_t word) const;
    // `words` words from startWord on, across the wrap, appended to out.
    void CopyOut(int32_t startWord, int32_t words, std::vector<int16_t>& out) const;

    // The next frame position after word, with the wrap.
    static int32_t Next(int32_t word) { return word >= kLastFrame ? 0 : word + kFrameWords; }
    // A word position moved by delta words (either way), into the ring.
    static int32_t Wrap(int64_t word) {
        const int64_t w = word % kWords;
        return static_cast<int32_t>(w < 0 ? w + kWords : w);
    }

private:
    std::unique_ptr<int16_t[]> m_words;
    std::atomic<int32_t> m_nRoundBuffPos{0};
    std::atomic<int64_t> m_nFramesWritten{0};
};

}  // namespace device
