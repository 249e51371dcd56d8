// A file read and its video stream decoded through libavformat and libavcodec.
#include "av/av_input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "av/av_messages.h"

namespace trelvane::cli {

namespace {

// 64 KiB for each read the AVIO context asks of ReadPacket.
constexpr int kIoBufferBytes = 1 << 16;

// Returns 1 once a stop signal has been seen, which libavformat takes as a request to abandon a
// blocking operation.
int Interrupted(void*) { return StopSignal() != 0 ? 1 : 0; }

}  // namespace

// The packet is allocated here, and Open checks it for null together with the other allocations.
AvInput::AvInput() : packet_(av_packet_alloc()) {}

AvInput::~AvInput() {
    av_packet_free(&packet_);
    avcodec_free_context(&decoder_);
    avformat_close_input(&format_);
    // The buffer is freed through io_ rather than the pointer allocated in Open, since the AVIO
    // context may replace its buffer; with custom IO, closing the input does not free io_.
    if (io_ != nullptr) av_freep(&io_->buffer);
    avio_context_free(&io_);
}

// Reads go through the FdSource, so bytes already taken from a pipe are handed out before the
// descriptor is read; a negative result becomes the errno code and zero becomes end of file.
int AvInput::ReadPacket(void* opaque, uint8_t* buffer, int size) {
    auto* self = static_cast<AvInput*>(opaque);
    const ptrdiff_t got = self->source_->Read(buffer, static_cast<size_t>(size));
    if (got < 0) return AVERROR(errno);
    return got == 0 ? AVERROR_EOF : static_cast<int>(got);
}

// Offsets are made relative to where the input began: with start_ = 100 in a 1000-byte file, the
// size is given as 900, and SEEK_SET to 50 moves the descriptor to 150 and reports 50.
int64_t AvInput::Seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<AvInput*>(opaque);
    // Non-regular inputs refuse every seek, including the size query.
    if (!self->source_->regular()) return AVERROR(ESPIPE);
    if ((whence & AVSEEK_SIZE) != 0) {
        struct stat st{};
        return ::fstat(self->fd_, &st) == 0 ? static_cast<int64_t>(st.st_size) - self->start_ : AVERROR(errno);
    }
    // AVSEEK_FORCE is a libavformat flag that lseek does not take, so it is removed first.
    whence &= ~AVSEEK_FORCE;
    if (whence == SEEK_SET) offset += self->start_;
    const off_t at = ::lseek(self->fd_, static_cast<off_t>(offset), whence);
    return at < 0 ? AVERROR(errno) : static_cast<int64_t>(at) - self->start_;
}

bool AvInput::Open(const AvInputSource& source, std::string& error) {
    // Installed before opening so that the log lines of a failing open can complete the message
    // through AvFailure.
    CaptureAvLog();
    fd_ = source.fd;
    source_ = std::make_unique<FdSource>(source.fd, source.head);
    // The descriptor's offset at opening becomes position 0 for Seek, so bytes before it are never
    // seen by the demuxer.
    if (source_->regular()) start_ = ::lseek(fd_, 0, SEEK_CUR);
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
    io_ = avio_alloc_context(buffer, kIoBufferBytes, 0, this, ReadPacket, nullptr, Seek);
    format_ = avformat_alloc_context();
    if (buffer == nullptr || io_ == nullptr || format_ == nullptr || packet_ == nullptr) {
        // The buffer belongs to io_ only once io_ exists; otherwise it is freed here, and all the
        // rest is left to the destructor.
        if (io_ == nullptr) av_free(buffer);
        error = "not enough memory to open " + source.name;
        return false;
    }
    // A non-seekable context keeps libavformat from trying seeks that Seek would refuse anyway.
    io_->seekable = source_->regular() ? AVIO_SEEKABLE_NORMAL : 0;
    format_->pb = io_;
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    format_->interrupt_callback.callback = Interrupted;
    // A known y4m stream skips probing; otherwise libavformat guesses the format from the bytes
    // and the path hint.
    const AVInputFormat* forced = source.y4m ? av_find_input_format("yuv4mpegpipe") : nullptr;
    // Standard input gives no file name, so the hint is empty.
    const std::string hint = source.path == "-" ? "" : source.path;
    if (const int e = avformat_open_input(&format_, hint.c_str(), forced, nullptr); e < 0) {
        error = "cannot read " + source.name + ": " + AvFailure(e);
        return false;
    }
    if (const int e = avformat_find_stream_info(format_, nullptr); e < 0) {
        error = "cannot read " + source.name + ": " + AvFailure(e);
        return false;
    }
    // The first video stream that is pictures, not a cover.
    for (unsigned i = 0; i < format_->nb_streams && video_ == nullptr; ++i) {
        AVStream* st = format_->streams[i];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && (st->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0) {
            video_ = st;
        }
    }
    if (video_ == nullptr) {
        error = source.name + " holds no video stream";
        return false;
    }
    const AVCodec* codec = avcodec_find_decoder(video_->codecpar->codec_id);
    if (codec == nullptr) {
        error = "FFmpeg has no decoder for the video of " + source.name + " (" +
                avcodec_get_name(video_->codecpar->codec_id) + ")";
        return false;
    }
    decoder_ = avcodec_alloc_context3(codec);
    if (decoder_ == nullptr || avcodec_parameters_to_context(decoder_, video_->codecpar) < 0) {
        error = "not enough memory for the video decoder";
        return false;
    }
    // Lets the decoder interpret packet timestamps in the stream's time base.
    decoder_->pkt_timebase = video_->time_base;
    decoder_->thread_count = source.threads;
    // Damaged pictures (DV dropouts, broken MPEG references) come out as the
    // decoder conceals them, and are filtered like any other.
    decoder_->flags |= AV_CODEC_FLAG_OUTPUT_CORRUPT;
    if (const int e = avcodec_open2(decoder_, codec, nullptr); e < 0) {
        error = "cannot open the " + std::string(codec->name) + " decoder for " + source.name + ": " + AvFailure(e);
        return false;
    }
    name_ = source.name;
    return true;
}

// Frames are received before packets are sent, since the decoder may already hold output from
// earlier packets.
AvInput::Result AvInput::Next(AVFrame* frame, const std::function<void(AVPacket*)>& other, std::string& error) {
    // A decoder that fails on every frame without taking more input would
    // otherwise spin here.
    int failuresInARow = 0;
    for (;;) {
        const int got = avcodec_receive_frame(decoder_, frame);
        if (got == 0) return Result::kFrame;
        if (got == AVERROR_EOF) return Result::kEnd;
        // Any other error counts one frame as undecodable and asks again; the run count resets
        // only when the decoder accepts a packet, so 1001 errors in a row with no input taken end
        // the stream with an error.
        if (got != AVERROR(EAGAIN)) {
            ++undecodable_;
            if (++failuresInARow > 1000) {
                error = "the video decoder of " + name_ + " fails on every frame: " + AvFailure(got);
                return Result::kError;
            }
            continue;
        }
        // Once the flush packet has been sent, EAGAIN means nothing more will come.
        if (draining_) return Result::kEnd;
        if (!packetPending_) {
            const int read = av_read_frame(format_, packet_);
            // At the end of the file a null packet flushes the decoder, and the loop goes on
            // receiving its held frames until AVERROR_EOF.
            if (read == AVERROR_EOF) {
                draining_ = true;
                avcodec_send_packet(decoder_, nullptr);
                continue;
            }
            if (read < 0) {
                error = "cannot read " + name_ + ": " + AvFailure(read);
                return Result::kError;
            }
            // Packets of other streams move into a fresh packet that `other` then owns; moving
            // leaves packet_ empty for the next read.
            if (packet_->stream_index != video_->index) {
                AVPacket* moved = av_packet_alloc();
                if (moved == nullptr) {
                    error = "not enough memory for a packet of " + name_;
                    return Result::kError;
                }
                av_packet_move_ref(moved, packet_);
                other(moved);
                continue;
            }
            packetPending_ = true;
        }
        const int sent = avcodec_send_packet(decoder_, packet_);
        // The packet stays pending and is sent again once a frame has been received.
        if (sent == AVERROR(EAGAIN)) continue;  // a frame is waiting first
        // Whether accepted or refused, the packet is used up; a refusal counts as an undecodable
        // frame rather than failing the read.
        packetPending_ = false;
        av_packet_unref(packet_);
        if (sent < 0) ++undecodable_;
        failuresInARow = 0;
    }
}

// AVSEEK_FLAG_BACKWARD lands on the key frame at or before the timestamp; afterwards the decoder
// is flushed, and the pending packet and draining state are cleared so that Next starts fresh from
// there.
bool AvInput::SeekTo(int64_t timestamp) {
    if (!source_->regular() || av_seek_frame(format_, video_->index, timestamp, AVSEEK_FLAG_BACKWARD) < 0) return false;
    avcodec_flush_buffers(decoder_);
    av_packet_unref(packet_);
    packetPending_ = false;
    draining_ = false;
    return true;
}

}  // namespace trelvane::cli
