// A video file (or a y4m stream) read through FFmpeg's libraries: its first
// video stream decoded frame by frame, every other stream's packets handed on
// as they come. Reads go through the tool's own descriptor, so that a stop
// signal ends a wait on a pipe, and bytes already taken from a pipe come
// first.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "io/byte_io.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;
struct AVStream;

namespace trelvane::cli {

struct AvInputSource {
    int fd = 0;
    std::string head;         // bytes already taken from a pipe
    std::string path;         // the name given, as a hint to the format ("-": none)
    std::string name;         // how messages name it: "input 'x.mkv'"
    bool y4m = false;         // known to be a y4m stream
    int threads = 0;          // the decoder's threads; 0: FFmpeg's choice
};

class AvInput {
public:
    AvInput();
    ~AvInput();
    AvInput(const AvInput&) = delete;
    AvInput& operator=(const AvInput&) = delete;

    // Opens the input, finds its streams and opens the first video stream's
    // decoder. False with a one-line reason.
    bool Open(const AvInputSource& source, std::string& error);

    AVFormatContext* format() const { return format_; }
    AVStream* video() const { return video_; }
    AVCodecContext* decoder() const { return decoder_; }

    enum class Result { kFrame, kEnd, kError };
    // Decodes the next frame of the video stream into `frame`. The packets of
    // every other stream read on the way go to `other`, which takes them.
    // A frame the decoder fails on is counted and passed over.
    Result Next(AVFrame* frame, const std::function<void(AVPacket*)>& other, std::string& error);

    // Moves the reading to the key frame at or before `timestamp`, in the
    // video stream's time base, and empties the decoder. False where the
    // input cannot be sought (a pipe, a file without an index), which then
    // reads on from where it is.
    bool SeekTo(int64_t timestamp);

    // Frames the decoder failed on.
    int64_t undecodable() const { return undecodable_; }

private:
    static int ReadPacket(void* opaque, uint8_t* buffer, int size);
    static int64_t Seek(void* opaque, int64_t offset, int whence);

    std::unique_ptr<FdSource> source_;
    int fd_ = -1;
    int64_t start_ = 0;  // where the input began in a regular file
    AVIOContext* io_ = nullptr;
    AVFormatContext* format_ = nullptr;
    AVStream* video_ = nullptr;
    AVCodecContext* decoder_ = nullptr;
    AVPacket* packet_ = nullptr;
    bool packetPending_ = false;  // packet_ waits for the decoder to take it
    bool draining_ = false;
    int64_t undecodable_ = 0;
    std::string name_;
};

}  // namespace trelvane::cli
