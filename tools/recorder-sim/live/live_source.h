#pragma once
// What the simulated recorder streams: eight leads (I, II, V1-V6) at 500
// samples per second in the live link's unit (0.5 µV), from a synthetic ECG
// at a chosen rate or from a public record played in a loop.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace recsim {

using LiveSample = std::array<int16_t, 8>;
constexpr int kLiveRate = 500;

class LiveSource {
public:
    virtual ~LiveSource() = default;
    virtual LiveSample Next() = 0;
};

// P, QRS and T waves as Gaussian bumps with per-lead amplitudes; the same
// index always gives the same sample, so tests can compare what arrived.
class SyntheticEcg final : public LiveSource {
public:
    explicit SyntheticEcg(double rateBpm, double gain = 1.0);
    LiveSample At(int64_t index) const;
    LiveSample Next() override { return At(m_next++); }
    double RateBpm() const { return m_rateBpm; }

private:
    double m_rateBpm, m_gain, m_period;
    int64_t m_next = 0;
};

// A recorded examination (SCP-ECG) or WFDB record, resampled to 500 Hz and
// played from its start in a loop.
class RecordSource final : public LiveSource {
public:
    static std::unique_ptr<RecordSource> Open(const std::filesystem::path& file, std::string& error);
    LiveSample Next() override;
    int64_t Frames() const { return static_cast<int64_t>(m_frames.size()); }
    const LiveSample& Frame(int64_t i) const { return m_frames[static_cast<std::size_t>(i)]; }

private:
    std::vector<LiveSample> m_frames;
    std::size_t m_next = 0;
};

std::unique_ptr<LiveSource> OpenSource(const std::string& name, std::string& error);

}  // namespace recsim
