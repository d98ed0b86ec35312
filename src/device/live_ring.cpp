#include "device/live_ring.h"

namespace device {

LiveRing::LiveRing() : m_words(new int16_t[kWords]()) {}

void LiveRing::WriteFrame(int32_t word, const Frame& frame) {
    for (int i = 0; i < kFrameWords; ++i)
        std::atomic_ref<int16_t>(m_words[word + i]).store(frame[i], std::memory_order_relaxed);
}

void LiveRing::Publish(int32_t word, int64_t framesWritten) {
    m_nFramesWritten.store(framesWritten, std::memory_order_release);
    m_nRoundBuffPos.store(word, std::memory_order_release);
}

int16_t LiveRing::Word(int32_t index) const {
    return std::atomic_ref<int16_t>(m_words[index]).load(std::memory_order_relaxed);
}

LiveRing::Frame LiveRing::ReadFrame(int32_t word) const {
    Frame f;
    for (int i = 0; i < kFrameWords; ++i) f[i] = Word(word + i);
    return f;
}

void LiveRing::CopyOut(int32_t startWord, int32_t words, std::vector<int16_t>& out) const {
    out.reserve(out.size() + static_cast<std::size_t>(words));
    int32_t w = Wrap(startWord);
    for (int32_t i = 0; i < words; ++i) {
        out.push_back(Word(w));
        if (++w == kWords) w = 0;
    }
}

}  // namespace device
