#pragma once

#include <string>
#include <string_view>

#include "host/HostServices.h"

namespace quelm {

// Silence, for as long as the ambient engine is not part of the build: keeps the flag and mood.
class SilentAudio final : public AudioEngine {
public:
    void start(std::string_view mood) override { mood_ = mood; }
    void changeMood(std::string_view mood) override { mood_ = mood; }
    bool isMuted() const override { return muted_; }
    void setMuted(bool muted) override { muted_ = muted; }

private:
    std::string mood_;
    bool muted_ = false;
};

}  // namespace quelm
