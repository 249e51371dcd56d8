// The output container: the filtered video encoded (FFV1 version 3 with
// slice CRCs unless another encoder is named), every other stream of the
// input copied packet for packet with its timestamps, chapters and metadata,
// all written into an OutputFile through libavformat.
//
// After each frame the muxer is flushed, and the file's length then is a
// safe point: a file cut back to it holds whole frames. A write that fails
// (a full disk, a file-size limit) leaves the file cut back to the last one.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

#include "io/output_file.h"

struct AVCodec;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVOutputFormat;
struct AVPacket;
struct AVStream;

namespace trelvane::cli {

class AvInput;

// The container OUTPUT's extension names. Null with an empty reason when the
// name has no extension; null with a reason when FFmpeg knows no container
// by it, or the container holds no video.
const AVOutputFormat* ContainerNamed(const std::string& path, std::string& error);

// True for y4m, which the tool also writes itself.
bool IsY4mContainer(const AVOutputFormat* format);

// The encoder a container output uses: `name`, or FFV1 (y4m: its own
// raw form). Null with a reason when FFmpeg has no such encoder, an option
// is unknown or its value not taken, or the container cannot hold what the
// encoder makes. Called before the input is read.
const AVCodec* CheckEncoder(const AVOutputFormat* format, const std::string& name,
                            const std::vector<std::string>& options, std::string& error);

struct AvOutputPlan {
    std::string path;  // OUTPUT as given
    bool overwrite = false;
    const AVOutputFormat* format = nullptr;
    const AVCodec* encoder = nullptr;
    std::vector<std::string> encoderOptions;  // NAME=VALUE
    std::vector<std::string> dropStreams;     // numbers or kinds
    int threads = 0;                           // the encoder's; 0: FFmpeg's choice
};

class AvOutput {
public:
    AvOutput();
    ~AvOutput();
    AvOutput(const AvOutput&) = delete;
    AvOutput& operator=(const AvOutput&) = delete;

    // Which input streams are copied: all but the filtered video and those
    // left out. False with a reason for a --drop-stream that names no stream
    // or the video itself.
    bool MapStreams(AvInput& input, const AvOutputPlan& plan, std::string& error);

    // A packet of another input stream, kept until the video reaches its
    // time (or freed when its stream is not copied). Takes the packet; may be
    // called on any thread.
    void Queue(AVPacket* packet);

    // Opens the encoder for frames like `first` in `filtered` (or the nearest
    // format the encoder takes: `note` then says so), sets up every stream,
    // creates the file and writes the container's header. False with a
    // reason; nothing is left behind then.
    bool Open(AvInput& input, const AvOutputPlan& plan, const AVFrame& first, AVPixelFormat filtered,
              std::string& note, std::string& error);

    // What frames are encoded in, and their time base.
    AVPixelFormat encoderFormat() const;
    AVRational timeBase() const;
    int64_t frameTicks() const { return frameTicks_; }  // one frame, in timeBase(); 0: unknown

    // Encodes a frame with pts in timeBase(), writes its packets after the
    // copied packets due before them, and flushes to a safe point. 0 or an
    // FFmpeg error.
    int Write(AVFrame* frame);

    // Ends the container: the encoder's last packets, the copied packets
    // left (only those before `endTime`, in timeBase(), when not
    // AV_NOPTS_VALUE), the trailer. 0 or an FFmpeg error.
    int Finish(int64_t endTime);

    // A write did not go through: errno of the file, or 0 (then the
    // encoder or the muxer refused something: error()).
    bool failed() const { return failed_; }
    int fileError() const { return fileErrno_; }
    int error() const { return error_; }  // the FFmpeg error of the failure
    // Written directly into a device or a FIFO.
    bool direct() const { return file_ && file_->direct(); }
    // Video packets in the file at the last safe point.
    int64_t framesKept() const { return safeFrames_; }

    // After a failed write: cuts the file back to its last safe point.
    // False when the file cannot be kept so (a container that needs its
    // trailer to be read, or no frame yet).
    bool CutBack();

    // Puts the file in place (OutputFile::Place) or removes it.
    OutputFile::Placement Place(bool complete);
    void Discard();

private:
    static int WriteBytes(void* opaque, uint8_t* buffer, int size);
    static int64_t SeekBytes(void* opaque, int64_t offset, int whence);
    bool OpenEncoder(AvInput& input, const AvOutputPlan& plan, const AVFrame& first, AVPixelFormat format,
                     std::string& error);
    bool AddStreams(std::string& error);
    int WriteVideoPackets();
    // Writes the queued packets due by `limit` (in timeBase()); with
    // `dropLater`, frees the rest.
    int WriteQueued(int64_t limit, bool dropLater);
    int WritePacket(AVPacket* packet);
    int SafePoint();
    // Records the first failure; returns e (0 when e is not one).
    int Failed(int e);

    AVCodecContext* encoder_ = nullptr;
    AVFormatContext* muxer_ = nullptr;
    AVIOContext* io_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::optional<OutputFile> file_;
    AVFormatContext* input_ = nullptr;
    int videoIndex_ = -1;
    std::vector<int> outIndex_;         // by input stream: output stream, or -1
    std::vector<int64_t> lastDts_;      // by output stream
    std::mutex queueMutex_;
    std::deque<AVPacket*> queue_;
    int64_t frameTicks_ = 0;
    int64_t position_ = 0;    // where the next byte goes
    int64_t highWater_ = 0;   // bytes in the file
    int64_t safeBytes_ = -1;
    int64_t safeFrames_ = 0;
    int64_t videoPackets_ = 0;
    bool failed_ = false;
    int fileErrno_ = 0;
    int error_ = 0;
};

}  // namespace trelvane::cli
