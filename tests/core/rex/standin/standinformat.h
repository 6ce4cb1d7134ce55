#pragma once

// The tiny file format of the stand-in REX library, shared by the library and
// the tests that write its files. Plain standard C++: the library links
// nothing else.

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace standin {

inline constexpr const char *kMagic = "tarnwick stand-in rex 1";

// Makes the library answer `code` at one of its calls: "infobuffer", "create",
// "getinfo", "rate", "tempo", "start", "batch", "stop", "sliceinfo",
// "renderslice". `index` narrows it to one preview batch or one slice.
struct Failure
{
    std::string call;
    std::int32_t code = 0;
    std::int32_t index = -1;
};

struct LoopShape
{
    std::int32_t channels = 2;
    std::int32_t rate = 44100;
    std::int32_t tempo = 120000;    // BPM × 1000
    std::int32_t ppqLength = 122880; // two bars of 4/4
    std::int32_t numerator = 4;
    std::int32_t denominator = 4;
    std::vector<std::int32_t> sliceFrames;
    std::vector<Failure> failures;
    bool nullHandle = false; // create answers 1 without a handle

    std::string text() const
    {
        std::ostringstream out;
        out << kMagic << '\n'
            << "channels " << channels << '\n'
            << "rate " << rate << '\n'
            << "tempo " << tempo << '\n'
            << "ppq " << ppqLength << '\n'
            << "signature " << numerator << ' ' << denominator << '\n'
            << "slices";
        for (auto frames : sliceFrames)
            out << ' ' << frames;
        out << '\n';
        for (const auto &f : failures)
            out << "fail " << f.call << ' ' << f.code << ' ' << f.index << '\n';
        if (nullHandle)
            out << "nullhandle\n";
        return out.str();
    }

    static bool parse(const std::string &text, LoopShape &shape)
    {
        std::istringstream in(text);
        std::string line;
        if (!std::getline(in, line) || line != kMagic)
            return false;
        shape = LoopShape{};
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string key;
            words >> key;
            if (key == "channels")
                words >> shape.channels;
            else if (key == "rate")
                words >> shape.rate;
            else if (key == "tempo")
                words >> shape.tempo;
            else if (key == "ppq")
                words >> shape.ppqLength;
            else if (key == "signature")
                words >> shape.numerator >> shape.denominator;
            else if (key == "slices") {
                std::int32_t frames = 0;
                while (words >> frames)
                    shape.sliceFrames.push_back(frames);
            } else if (key == "fail") {
                Failure f;
                words >> f.call >> f.code >> f.index;
                shape.failures.push_back(f);
            } else if (key == "nullhandle")
                shape.nullHandle = true;
            else if (!key.empty())
                return false;
            if (words.fail() && !words.eof())
                return false;
        }
        return true;
    }
};

// The sound of the whole loop at a frame, the right channel mirrored.
inline float loopSample(std::int64_t frame, int channel)
{
    const float value = float(frame % 1000) / 1000.0f - 0.5f;
    return channel == 0 ? value : -value;
}

inline float sliceSample(std::int32_t slice, std::int64_t frame, int channel)
{
    const float value = float(slice + 1) / 128.0f + float(frame % 16) / 1024.0f;
    return channel == 0 ? value : -value;
}

} // namespace standin
