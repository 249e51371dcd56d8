// The pictures of a video file that FFmpeg reads, for preview: decoded one
// after another (or from a time, sought through the container's index where
// it has one) and laid out as the planes of a y4m frame, so that each is
// shown, measured and filtered exactly as a y4m frame of the same samples.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "av/av_input.h"
#include "av/frame_convert.h"
#include "io/y4m.h"

struct AVFrame;

namespace trelvane::cli {

struct AvPicture {
    Y4mHeader header;            // its size, chroma layout, depth and range
    std::vector<uint8_t> frame;  // luma, Cb and Cr planes, as in a y4m frame
    double seconds = 0;          // its time from the start of the video
};

class AvPictureReader {
public:
    AvPictureReader();
    ~AvPictureReader();
    AvPictureReader(const AvPictureReader&) = delete;
    AvPictureReader& operator=(const AvPictureReader&) = delete;

    // False with a one-line reason when FFmpeg cannot read the input.
    bool Open(const AvInputSource& source, std::string& error);

    // Frames a second, and one frame's duration in seconds; 0: not known.
    double frameRate() const;
    double frameSeconds() const;

    // The next picture: kFrame, kEnd, or kError with the reason (a picture
    // of a layout y4m has no name for among them).
    AvInput::Result Next(AvPicture& picture, std::string& error);

    // Moves to the key frame at or before `seconds` from the video's start;
    // false where the input cannot be sought, which then reads on.
    bool SeekTo(double seconds);

private:
    AvInput input_;
    AVFrame* decoded_ = nullptr;
    AVFrame* repacked_ = nullptr;
    FrameConverter converter_;
    int64_t start_ = 0;  // the video's first timestamp
    std::string name_;
};

// "12:34.50": a time as preview's messages show it.
std::string TimeText(double seconds);

}  // namespace trelvane::cli
