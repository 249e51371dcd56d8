// The output container: encoder, copied streams, muxer and safe points.
#include "av/av_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "av/av_input.h"
#include "av/av_messages.h"
#include "av/planar_layout.h"
#include "io/byte_io.h"

namespace trelvane::cli {

namespace {

// 256 KiB buffered before each WriteBytes call.
constexpr int kIoBufferBytes = 1 << 18;

// "a .mkv file": by the container's first extension.
std::string FileKind(const AVOutputFormat* format) {
    // The extension list is comma-separated, so "mov,mp4" gives "a .mov file"; with no extensions,
    // the format's name is used instead.
    const std::string_view extensions = format->extensions != nullptr ? format->extensions : "";
    const std::string_view first = extensions.substr(0, extensions.find(','));
    if (first.empty()) return std::string("a ") + format->name + " file";
    return std::string(first[0] == 'a' || first[0] == 'o' ? "an ." : "a .") + std::string(first) + " file";
}

// Whether a container of `format` takes a stream like `par`: a header for it
// alone written into memory, as the muxer checks a stream there.
bool TakesStream(const AVOutputFormat* format, const AVCodecParameters* par, AVRational timeBase) {
    // A throwaway muxer with one stream and its header written to a memory buffer, which is then
    // discarded.
    AVFormatContext* muxer = nullptr;
    if (avformat_alloc_output_context2(&muxer, format, nullptr, nullptr) < 0 || muxer == nullptr) return false;
    AVStream* st = avformat_new_stream(muxer, nullptr);
    bool takes = false;
    if (st != nullptr && avcodec_parameters_copy(st->codecpar, par) >= 0 && avio_open_dyn_buf(&muxer->pb) >= 0) {
        // A cleared tag lets the muxer choose its own tag for the codec instead of rejecting a
        // foreign one.
        st->codecpar->codec_tag = 0;
        st->time_base = timeBase;
        if (IsY4mContainer(format)) muxer->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
        takes = avformat_write_header(muxer, nullptr) >= 0;
        uint8_t* bytes = nullptr;
        avio_close_dyn_buf(muxer->pb, &bytes);
        av_free(bytes);
        muxer->pb = nullptr;
    }
    avformat_free_context(muxer);
    // The probe's logged failure is forgotten, so it cannot end up in a later AvFailure message.
    TakeAvLogError();
    return takes;
}

// A container that holds a stream like `par`, for the message that refuses
// one ("" when none of these does).
std::string HolderOf(const AVCodecParameters* par, AVRational timeBase) {
    static const struct {
        const char* format;
        const char* words;
    } kHolders[] = {{"matroska", "Matroska (.mkv)"}, {"mov", "QuickTime (.mov)"}, {"nut", "NUT (.nut)"}};
    // Tried in order, and the first container that takes the stream is named.
    for (const auto& holder : kHolders) {
        const AVOutputFormat* format = av_guess_format(holder.format, nullptr, nullptr);
        if (format != nullptr && TakesStream(format, par, timeBase)) return holder.words;
    }
    return "";
}

// Containers whose file cannot be read without what the trailer writes.
bool NeedsTrailer(const AVOutputFormat* format) {
    static constexpr std::string_view kMov[] = {"mov", "mp4", "3gp", "3g2", "psp", "ipod", "ismv", "f4v"};
    // Matched by the muxer's exact name, so these containers are never cut back to a safe point.
    return std::find(std::begin(kMov), std::end(kMov), format->name) != std::end(kMov);
}

bool SplitOption(const std::string& option, std::string& name, std::string& value) {
    const size_t eq = option.find('=');
    // The name must be non-empty; the value may be empty, and it keeps any later '=' because the
    // split is at the first one.
    if (eq == 0 || eq == std::string::npos) return false;
    name = option.substr(0, eq);
    value = option.substr(eq + 1);
    return true;
}

// The encoder's default options, then the user's over them.
bool EncoderOptions(const AVCodec* codec, const std::vector<std::string>& given, AVDictionary** options,
                    std::string& error) {
    // FFV1 defaults are set first, so a user option of the same name replaces them.
    if (codec->id == AV_CODEC_ID_FFV1) {
        av_dict_set(options, "level", "3", 0);
        av_dict_set(options, "slicecrc", "1", 0);
    }
    for (const std::string& option : given) {
        std::string name;
        std::string value;
        if (!SplitOption(option, name, value)) {
            error = "--video-option: expected NAME=VALUE, got '" + option + "'";
            return false;
        }
        av_dict_set(options, name.c_str(), value.c_str(), 0);
    }
    return true;
}

}  // namespace

// Null with an empty error when the path has no extension to judge by: no dot, a dot only in a
// directory ("a.d/clip"), or a trailing dot.
const AVOutputFormat* ContainerNamed(const std::string& path, std::string& error) {
    error.clear();
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == path.size()) {
        return nullptr;
    }
    const std::string extension = path.substr(dot);
    const AVOutputFormat* format = av_guess_format(nullptr, path.c_str(), nullptr);
    if (format == nullptr) {
        error = "cannot tell a container from the name '" + path + "' (" + extension +
                "): end OUTPUT in .mkv (Matroska), .avi, .mov, .nut or .y4m";
    } else if (format->video_codec == AV_CODEC_ID_NONE) {
        error = "'" + path + "' names a container for sound alone (" + extension +
                "), not for video: end OUTPUT in .mkv (Matroska), .avi, .mov, .nut or .y4m";
        format = nullptr;
    } else if (std::string_view(format->name).substr(0, 6) == "image2" || (format->flags & AVFMT_NOFILE) != 0) {
        error = "'" + path + "' names pictures (" + extension +
                "), not a video file: end OUTPUT in .mkv (Matroska), .avi, .mov, .nut or .y4m "
                "(trelvane preview writes pictures)";
        format = nullptr;
    }
    return format;
}

bool IsY4mContainer(const AVOutputFormat* format) {
    return format != nullptr && std::string_view(format->name) == "yuv4mpegpipe";
}

const AVCodec* CheckEncoder(const AVOutputFormat* format, const std::string& name,
                            const std::vector<std::string>& options, std::string& error) {
    CaptureAvLog();
    const AVCodec* codec = nullptr;
    if (!name.empty()) {
        codec = avcodec_find_encoder_by_name(name.c_str());
        if (codec == nullptr || codec->type != AVMEDIA_TYPE_VIDEO) {
            error = "--video-codec: FFmpeg has no video encoder '" + name + "' (ffmpeg -encoders lists them)";
            return nullptr;
        }
    } else {
        // y4m and raw files hold raw pictures alone.
        const bool raw = format->video_codec == AV_CODEC_ID_RAWVIDEO || format->video_codec == AV_CODEC_ID_WRAPPED_AVFRAME;
        codec = avcodec_find_encoder(raw ? format->video_codec : AV_CODEC_ID_FFV1);
        if (codec == nullptr) {
            error = std::string("FFmpeg has no encoder for ") + avcodec_get_name(raw ? format->video_codec : AV_CODEC_ID_FFV1);
            return nullptr;
        }
    }
    // A small picture of what the encoder makes, as the muxer would see it.
    AVCodecParameters* made = avcodec_parameters_alloc();
    if (made == nullptr) {
        error = "not enough memory";
        return nullptr;
    }
    made->codec_type = AVMEDIA_TYPE_VIDEO;
    made->codec_id = codec->id;
    made->width = 16;
    made->height = 16;
    made->format = codec->pix_fmts != nullptr ? codec->pix_fmts[0] : AV_PIX_FMT_YUV420P;
    const AVRational base{1001, 30000};
    if (!TakesStream(format, made, base)) {
        const std::string holder = HolderOf(made, base);
        error = FileKind(format) + " cannot hold " + avcodec_get_name(codec->id) + " video" +
                (holder.empty() ? "" : "; " + holder + " holds it") + ", or choose another encoder with --video-codec";
    }
    avcodec_parameters_free(&made);
    if (!error.empty()) return nullptr;
    // Each option set on an encoder of this kind, to find an unknown name or
    // a value out of range now.
    AVCodecContext* probe = avcodec_alloc_context3(codec);
    for (const std::string& option : options) {
        std::string key;
        std::string value;
        if (probe == nullptr || !SplitOption(option, key, value)) {
            error = "--video-option: expected NAME=VALUE, got '" + option + "'";
            break;
        }
        const int e = av_opt_set(probe, key.c_str(), value.c_str(), AV_OPT_SEARCH_CHILDREN);
        if (e == AVERROR_OPTION_NOT_FOUND) {
            error = "--video-option: the " + std::string(codec->name) + " encoder has no option '" + key +
                    "' (ffmpeg -h encoder=" + codec->name + " lists them)";
            break;
        }
        if (e < 0) {
            // The logged text is forgotten here, since the message builds on AvErrorText alone.
            TakeAvLogError();
            error = "--video-option: the " + std::string(codec->name) + " encoder does not take " + key + "=" + value +
                    " (" + AvErrorText(e) + ")";
            break;
        }
    }
    avcodec_free_context(&probe);
    return error.empty() ? codec : nullptr;
}

AvOutput::AvOutput() : packet_(av_packet_alloc()) {}

AvOutput::~AvOutput() {
    for (AVPacket* p : queue_) av_packet_free(&p);
    av_packet_free(&packet_);
    avcodec_free_context(&encoder_);
    if (io_ != nullptr) av_freep(&io_->buffer);
    avio_context_free(&io_);
    avformat_free_context(muxer_);
}

// A --drop-stream value matches by index or by media kind, and a kind can match several streams:
// with video 0 and audio 1 and 2, "audio" drops 1 and 2, while "video" passes over the filtered
// stream without error and "0" is refused.
bool AvOutput::MapStreams(AvInput& input, const AvOutputPlan& plan, std::string& error) {
    input_ = input.format();
    videoIndex_ = input.video()->index;
    const int count = static_cast<int>(input_->nb_streams);
    std::vector<bool> dropped(static_cast<size_t>(count), false);
    for (const std::string& drop : plan.dropStreams) {
        bool matched = false;
        for (int i = 0; i < count; ++i) {
            const AVMediaType type = input_->streams[i]->codecpar->codec_type;
            const char* kind = av_get_media_type_string(type);
            const bool hit = drop == std::to_string(i) || (kind != nullptr && drop == kind);
            if (!hit) continue;
            if (i == videoIndex_) {
                if (drop != std::to_string(i)) continue;
                error = "--drop-stream " + drop + ": stream " + drop + " is the video being filtered";
                return false;
            }
            dropped[static_cast<size_t>(i)] = true;
            // Discarded streams are no longer returned by the demuxer, so their packets never
            // reach Queue.
            input_->streams[i]->discard = AVDISCARD_ALL;
            matched = true;
        }
        // A kind the input has none of leaves nothing out.
        if (!matched && !drop.empty() && (drop[0] < '0' || drop[0] > '9')) continue;
        if (!matched) {
            error = "--drop-stream " + drop + ": the input has no such stream (its streams are 0 to " +
                    std::to_string(count - 1) + ")";
            return false;
        }
    }
    // Kept streams are packed in input order: dropping stream 1 of 0, 1 and 2 maps them to 0, −1
    // and 1.
    outIndex_.assign(static_cast<size_t>(count), -1);
    int next = 0;
    for (int i = 0; i < count; ++i) {
        if (!dropped[static_cast<size_t>(i)]) outIndex_[static_cast<size_t>(i)] = next++;
    }
    lastDts_.assign(static_cast<size_t>(next), AV_NOPTS_VALUE);
    return true;
}

// Takes ownership of the packet; packets of dropped or unknown streams are freed at once, and the
// lock shares queue_ with WriteQueued.
void AvOutput::Queue(AVPacket* packet) {
    const size_t index = static_cast<size_t>(packet->stream_index);
    if (index >= outIndex_.size() || outIndex_[index] < 0) {
        av_packet_free(&packet);
        return;
    }
    std::lock_guard lock(queueMutex_);
    queue_.push_back(packet);
}

bool AvOutput::OpenEncoder(AvInput& input, const AvOutputPlan& plan, const AVFrame& first, AVPixelFormat format,
                           std::string& error) {
    AVStream* in = input.video();
    const AVCodecParameters* par = in->codecpar;
    // The rate is guessed from the container, the stream and the first frame together; 0/0 marks
    // it as unknown.
    const AVRational rate = av_guess_frame_rate(input_, in, const_cast<AVFrame*>(&first));
    const bool rateKnown = rate.num > 0 && rate.den > 0;
    // The input's own time base keeps every timestamp as it was; a container
    // of constant frame rates (AVI) counts in frames.
    const bool variable = (plan.format->flags & AVFMT_VARIABLE_FPS) != 0 || !rateKnown;
    std::vector<AVRational> bases = {variable ? in->time_base : av_inv_q(rate)};
    // A second time base of one frame is tried when the encoder refuses the first: with a 1/1000
    // time base at 30000/1001, 1/1000 is tried first and then 1001/30000.
    if (rateKnown && av_cmp_q(bases[0], av_inv_q(rate)) != 0) bases.push_back(av_inv_q(rate));
    int e = 0;
    for (const AVRational base : bases) {
        // Each attempt starts from a fresh context, since a failed open leaves the old one
        // unusable.
        avcodec_free_context(&encoder_);
        encoder_ = avcodec_alloc_context3(plan.encoder);
        if (encoder_ == nullptr) {
            error = "not enough memory for the video encoder";
            return false;
        }
        AVCodecContext* c = encoder_;
        c->width = first.width;
        c->height = first.height;
        c->pix_fmt = format;
        c->time_base = base;
        if (rateKnown) c->framerate = rate;
        c->sample_aspect_ratio = av_guess_sample_aspect_ratio(input_, in, const_cast<AVFrame*>(&first));
        c->field_order = FieldOrderOf(*in, first);
        // The first frame's colour properties win, and the stream's fill in those it leaves
        // unspecified.
        c->color_range = first.color_range != AVCOL_RANGE_UNSPECIFIED ? first.color_range : par->color_range;
        c->color_primaries = first.color_primaries != AVCOL_PRI_UNSPECIFIED ? first.color_primaries : par->color_primaries;
        c->color_trc = first.color_trc != AVCOL_TRC_UNSPECIFIED ? first.color_trc : par->color_trc;
        c->colorspace = first.colorspace != AVCOL_SPC_UNSPECIFIED ? first.colorspace : par->color_space;
        c->chroma_sample_location =
            first.chroma_location != AVCHROMA_LOC_UNSPECIFIED ? first.chroma_location : par->chroma_location;
        const int depth = av_pix_fmt_desc_get(format)->comp[0].depth;
        // The source bit depth is declared only when the chosen format holds it; 10-bit video sent
        // as an 8-bit format declares none.
        if (par->bits_per_raw_sample > 0 && par->bits_per_raw_sample <= depth) {
            c->bits_per_raw_sample = par->bits_per_raw_sample;
        }
        c->thread_count = plan.threads;
        // Containers that keep codec headers apart from the packets need the encoder to give them
        // as extradata.
        if ((plan.format->flags & AVFMT_GLOBALHEADER) != 0) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* options = nullptr;
        if (!EncoderOptions(plan.encoder, plan.encoderOptions, &options, error)) return false;
        e = avcodec_open2(c, plan.encoder, &options);
        // avcodec_open2 leaves the options it did not use in the dictionary; the first one left
        // over is an unknown name, reported only once the open succeeds.
        const AVDictionaryEntry* unused = av_dict_get(options, "", nullptr, AV_DICT_IGNORE_SUFFIX);
        const std::string unusedName = unused != nullptr ? unused->key : "";
        av_dict_free(&options);
        if (e < 0) continue;
        if (!unusedName.empty()) {
            error = "--video-option: the " + std::string(plan.encoder->name) + " encoder has no option '" + unusedName + "'";
            return false;
        }
        // One frame in encoder ticks: at 30000/1001 with a 1/1000 base, 1001/30 rounds to 33; with
        // a base of one frame, 1.
        frameTicks_ = rateKnown ? av_rescale_q(1, av_inv_q(rate), base) : 0;
        return true;
    }
    error = "cannot open the " + std::string(plan.encoder->name) + " encoder for " + std::to_string(first.width) +
            "x" + std::to_string(first.height) + " " + av_get_pix_fmt_name(format) + ": " + AvFailure(e);
    return false;
}

// Output streams are created in input order, skipping dropped ones, so their indices agree with
// outIndex_; the video takes the encoder's parameters, and the others copy the input's with the
// tag cleared.
bool AvOutput::AddStreams(std::string& error) {
    for (unsigned i = 0; i < input_->nb_streams; ++i) {
        if (outIndex_[i] < 0) continue;
        const AVStream* in = input_->streams[i];
        AVStream* out = avformat_new_stream(muxer_, nullptr);
        if (out == nullptr) {
            error = "not enough memory for the output's streams";
            return false;
        }
        if (static_cast<int>(i) == videoIndex_) {
            avcodec_parameters_from_context(out->codecpar, encoder_);
            out->time_base = encoder_->time_base;
            out->avg_frame_rate = encoder_->framerate;
            out->sample_aspect_ratio = encoder_->sample_aspect_ratio;
        } else {
            avcodec_parameters_copy(out->codecpar, in->codecpar);
            out->codecpar->codec_tag = 0;
            out->time_base = in->time_base;
            out->avg_frame_rate = in->avg_frame_rate;
            out->sample_aspect_ratio = in->sample_aspect_ratio;
        }
        out->disposition = in->disposition;
        av_dict_copy(&out->metadata, in->metadata, 0);
    }
    av_dict_copy(&muxer_->metadata, input_->metadata, 0);
    for (unsigned i = 0; i < input_->nb_chapters; ++i) {
        const AVChapter* in = input_->chapters[i];
        auto* chapter = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
        // A chapter that cannot be allocated is left out rather than failing the output.
        if (chapter == nullptr) continue;
        chapter->id = in->id;
        chapter->time_base = in->time_base;
        chapter->start = in->start;
        chapter->end = in->end;
        av_dict_copy(&chapter->metadata, in->metadata, 0);
        av_dynarray_add(&muxer_->chapters, reinterpret_cast<int*>(&muxer_->nb_chapters), chapter);
    }
    return true;
}

bool AvOutput::Open(AvInput& input, const AvOutputPlan& plan, const AVFrame& first, AVPixelFormat filtered,
                    std::string& note, std::string& error) {
    // The filtered format, or the one the encoder takes that loses least.
    AVPixelFormat format = filtered;
    if (const AVPixelFormat* taken = plan.encoder->pix_fmts; taken != nullptr) {
        bool takes = false;
        for (const AVPixelFormat* f = taken; *f != AV_PIX_FMT_NONE; ++f) takes = takes || *f == filtered;
        if (!takes) {
            const bool alpha = (av_pix_fmt_desc_get(filtered)->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
            int loss = 0;
            // With the alpha flag the chosen format keeps the alpha channel when the list has one,
            // and the loss is weighed against the filtered format.
            format = avcodec_find_best_pix_fmt_of_list(taken, filtered, alpha ? 1 : 0, &loss);
            note = std::string("note: the ") + plan.encoder->name + " encoder takes no " + av_get_pix_fmt_name(filtered) +
                   "; the filtered frames are converted to " + av_get_pix_fmt_name(format) + " for it";
        }
    }
    if (!OpenEncoder(input, plan, first, format, error)) return false;
    if (avformat_alloc_output_context2(&muxer_, plan.format, nullptr, plan.path.c_str()) < 0 || muxer_ == nullptr) {
        error = "not enough memory for the output container";
        return false;
    }
    if (!AddStreams(error)) return false;

    file_.emplace(plan.path, plan.overwrite);
    if (const int e = file_->Create(); e != 0) {
        error = "cannot open output '" + plan.path + "': " + std::strerror(e);
        return false;
    }
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
    io_ = avio_alloc_context(buffer, kIoBufferBytes, 1, this, nullptr, WriteBytes, SeekBytes);
    if (io_ == nullptr) {
        av_free(buffer);
        error = "not enough memory for the output";
        Discard();
        return false;
    }
    // A direct output is written without seeking, so the muxer is told not to expect it.
    io_->seekable = file_->direct() ? 0 : AVIO_SEEKABLE_NORMAL;
    muxer_->pb = io_;
    muxer_->flags |= AVFMT_FLAG_CUSTOM_IO;
    // y4m above 8 bits is ffmpeg's extension of the format, as the tool's
    // own y4m output writes it.
    if (IsY4mContainer(plan.format)) muxer_->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
    // Log lines left from earlier calls are cleared, so AvFailure reports only what the header
    // write logged.
    TakeAvLogError();
    if (const int e = avformat_write_header(muxer_, nullptr); e < 0 || io_->error < 0) {
        error = "cannot write " + FileKind(plan.format) + " of these streams: " + AvFailure(e < 0 ? e : io_->error);
        // Which stream the container cannot hold, if one alone is the cause.
        for (unsigned i = 0; i < input_->nb_streams; ++i) {
            const AVStream* in = input_->streams[i];
            if (outIndex_[i] < 0 || static_cast<int>(i) == videoIndex_) continue;
            if (TakesStream(plan.format, in->codecpar, in->time_base)) continue;
            const std::string holder = HolderOf(in->codecpar, in->time_base);
            error = "stream " + std::to_string(i) + " (" + av_get_media_type_string(in->codecpar->codec_type) + ", " +
                    avcodec_get_name(in->codecpar->codec_id) + ") cannot go into " + FileKind(plan.format) + "; " +
                    (holder.empty() ? "" : holder + " holds it, ") + "or leave it out with --drop-stream " +
                    std::to_string(i);
            break;
        }
        Discard();
        return false;
    }
    avio_flush(io_);
    // A safe point right after the header, so no cut ever goes below it.
    safeBytes_ = highWater_;
    return true;
}

AVPixelFormat AvOutput::encoderFormat() const { return encoder_->pix_fmt; }

AVRational AvOutput::timeBase() const { return encoder_->time_base; }

int AvOutput::WriteBytes(void* opaque, uint8_t* buffer, int size) {
    auto* self = static_cast<AvOutput*>(opaque);
    const int e = WriteAll(self->file_->fd(), buffer, static_cast<size_t>(size));
    // Counted whether or not it all went: a cut goes back to a safe point.
    self->position_ += size;
    self->highWater_ = std::max(self->highWater_, self->position_);
    if (e == 0) return size;
    self->fileErrno_ = e;
    // The errno is kept, and the first failure is recorded for the whole output.
    return self->Failed(AVERROR(e));
}

int64_t AvOutput::SeekBytes(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<AvOutput*>(opaque);
    if (self->file_->direct()) return AVERROR(ESPIPE);
    // The size is the furthest byte written so far, not a query of the file.
    if ((whence & AVSEEK_SIZE) != 0) return self->highWater_;
    const off_t at = ::lseek(self->file_->fd(), static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    if (at < 0) return AVERROR(errno);
    // Later writes go on from here, and highWater_ keeps the end.
    self->position_ = at;
    return at;
}

int AvOutput::WritePacket(AVPacket* packet) {
    const size_t index = static_cast<size_t>(packet->stream_index);
    // Timestamps a muxer would refuse (out of order in the input) move up
    // by the least they must.
    int64_t& last = lastDts_[index];
    const bool strict = (muxer_->oformat->flags & AVFMT_TS_NONSTRICT) == 0;
    // A packet whose dts falls behind the stream's last is lifted to it, or one past it in strict
    // containers: after 100, a dts of 100 or 90 becomes 101, and a pts of 100 is raised to 101 to
    // stay at or above the dts.
    if (packet->dts != AV_NOPTS_VALUE && last != AV_NOPTS_VALUE && (packet->dts < last || (strict && packet->dts == last))) {
        packet->dts = last + (strict ? 1 : 0);
        if (packet->pts != AV_NOPTS_VALUE && packet->pts < packet->dts) packet->pts = packet->dts;
    }
    if (packet->dts != AV_NOPTS_VALUE) last = packet->dts;
    const int e = av_write_frame(muxer_, packet);
    av_packet_unref(packet);
    // The packet is emptied whether or not it was written, and an IO error counts as well as the
    // muxer's own.
    return Failed(e < 0 ? e : io_->error);
}

// Queued packets are written in arrival order up to `limit`, in the encoder's time base; the first
// later packet stops the loop, or with dropLater is freed and passed over; packets without a
// timestamp always go, and INT64_MAX writes the rest.
int AvOutput::WriteQueued(int64_t limit, bool dropLater) {
    for (;;) {
        AVPacket* p = nullptr;
        {
            std::lock_guard lock(queueMutex_);
            // Only the checks hold the lock; the packet is written after it is released, so Queue
            // is not held up by writing.
            if (queue_.empty()) return 0;
            p = queue_.front();
            const AVRational base = input_->streams[p->stream_index]->time_base;
            const int64_t t = p->dts != AV_NOPTS_VALUE ? p->dts : p->pts;
            const bool later = limit != INT64_MAX && t != AV_NOPTS_VALUE &&
                               av_compare_ts(t, base, limit, encoder_->time_base) > 0;
            if (later && !dropLater) return 0;
            queue_.pop_front();
            if (later) {
                av_packet_free(&p);
                continue;
            }
        }
        const AVRational from = input_->streams[p->stream_index]->time_base;
        // The index is mapped to the output before rescaling, since the muxer's stream gives the
        // target time base; the input byte position is cleared because it means nothing in the new
        // file.
        p->stream_index = outIndex_[static_cast<size_t>(p->stream_index)];
        av_packet_rescale_ts(p, from, muxer_->streams[p->stream_index]->time_base);
        p->pos = -1;
        const int e = WritePacket(p);
        av_packet_free(&p);
        if (e < 0) return e;
    }
}

// Drains the encoder, writing before each video packet the queued packets of other streams that
// come no later, so the streams stay in rough time order.
int AvOutput::WriteVideoPackets() {
    for (;;) {
        int e = avcodec_receive_packet(encoder_, packet_);
        if (e == AVERROR(EAGAIN) || e == AVERROR_EOF) return 0;
        if (e < 0) return e;
        // A packet without a duration gets one frame's ticks, or 0 when the rate is unknown.
        if (packet_->duration == 0) packet_->duration = frameTicks_;
        if (e = WriteQueued(packet_->dts != AV_NOPTS_VALUE ? packet_->dts : packet_->pts, false); e < 0) return e;
        const int out = outIndex_[static_cast<size_t>(videoIndex_)];
        packet_->stream_index = out;
        av_packet_rescale_ts(packet_, encoder_->time_base, muxer_->streams[out]->time_base);
        if (e = WritePacket(packet_); e < 0) return e;
        ++videoPackets_;
    }
}

// The first error is recorded for the whole output; zero or positive results return 0.
int AvOutput::Failed(int e) {
    if (e < 0 && !failed_) {
        failed_ = true;
        error_ = e;
    }
    return e < 0 ? e : 0;
}

// Each safe point records the bytes and the number of video packets written so far, so that
// CutBack can return to the last point where every written packet is complete in the file.
int AvOutput::SafePoint() {
    if ((muxer_->oformat->flags & AVFMT_ALLOW_FLUSH) != 0) av_write_frame(muxer_, nullptr);
    avio_flush(io_);
    if (io_->error < 0) return Failed(io_->error);
    safeBytes_ = highWater_;
    safeFrames_ = videoPackets_;
    return 0;
}

// Each frame is sent, its packets are drained, and a safe point follows when both succeed.
int AvOutput::Write(AVFrame* frame) {
    if (const int e = avcodec_send_frame(encoder_, frame); e < 0) return Failed(e);
    if (const int e = WriteVideoPackets(); e < 0) return Failed(e);
    return SafePoint();
}

int AvOutput::Finish(int64_t endTime) {
    int e = avcodec_send_frame(encoder_, nullptr);
    if (e >= 0) e = WriteVideoPackets();
    // With an end time, queued packets after it are freed; without one, all are written.
    if (e >= 0) e = WriteQueued(endTime == AV_NOPTS_VALUE ? INT64_MAX : endTime, endTime != AV_NOPTS_VALUE);
    if (e >= 0) e = SafePoint();
    if (e >= 0) e = av_write_trailer(muxer_);
    // Flushed even after a failure, so the bytes already buffered reach the file.
    avio_flush(io_);
    return Failed(e < 0 ? e : io_->error);
}

bool AvOutput::CutBack() {
    // Refused on a direct output, before any video packet has reached a safe point, and for
    // containers that cannot be read without their trailer.
    if (!file_ || file_->fd() < 0 || file_->direct() || safeFrames_ == 0 || NeedsTrailer(muxer_->oformat)) return false;
    return ::ftruncate(file_->fd(), static_cast<off_t>(safeBytes_)) == 0;
}

OutputFile::Placement AvOutput::Place(bool complete) {
    // Without a created file, there is nothing to place and the default placement is returned.
    if (!file_) return {};
    return file_->Place(complete);
}

void AvOutput::Discard() {
    if (file_) file_->Discard();
}

}  // namespace trelvane::cli
