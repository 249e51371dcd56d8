// The raw YC48 stream: frames read, filtered by the driver in each worker's buffers, written.
#include "pipeline/yc48_stream.h"

#include <bit>
#include <cstddef>
#include <memory>
#include <new>

#include "convert/chroma_shift_planes.h"
#include "frame/frame_driver.h"
#include "frame/work_buffers.h"
#include "io/byte_io.h"
#include "pipeline/progress.h"

namespace trelvane::cli {

namespace {

// The stream is little-endian; PIXEL_YC is native.
void ToNativeOrder(std::vector<PIXEL_YC>& pixels) {
    // Swaps bytes only on a big-endian host, where 0x0102 becomes 0x0201; on a little-endian host
    // it does nothing. Called once before the filter and once after, so the slot goes back to
    // stream order.
    if constexpr (std::endian::native == std::endian::big) {
        for (PIXEL_YC& p : pixels) {
            for (int16_t* v : {&p.y, &p.cb, &p.cr}) {
                const auto u = static_cast<uint16_t>(*v);
                *v = static_cast<int16_t>(static_cast<uint16_t>((u >> 8) | (u << 8)));
            }
        }
    }
}

}  // namespace

int RunYc48Stream(const StreamOptions& options, const Yc48Geometry& geometry, const StreamContext& context) {
    // Frames include the padding out to `pitch` in every row, so `frameBytes` is read and written
    // whole, padding included.
    const size_t pixelCount = static_cast<size_t>(geometry.pitch) * static_cast<size_t>(geometry.height);
    const size_t frameBytes = pixelCount * sizeof(PIXEL_YC);
    const int workers = WorkerCount(options);
    SayFormats(context,
               "raw YC48 frames " + std::to_string(geometry.width) + "x" + std::to_string(geometry.height) +
                   ", rows of " + std::to_string(geometry.pitch) + " pixels",
               workers);

    // One set of work buffers per worker, chosen by the worker number in the process hook.
    const auto buffers = std::make_unique<OwnedWorkBuffers[]>(static_cast<size_t>(workers));

    std::vector<FrameSlot> slots(SlotCount(workers));
    for (FrameSlot& slot : slots) slot.pixels.resize(pixelCount);

    // A given chroma delay is shifted back on the frame's own little-endian
    // cb and cr, before the filter sees the frame.
    const ChromaOffset delay = options.chromaDelay.offset;
    // Each worker has its own shift scratch, so workers never share it.
    std::vector<ShiftScratch> shiftScratch(static_cast<size_t>(workers));
    const auto shift = [&](FrameSlot& slot, int worker) {
        ChromaPlanes planes;
        auto* const bytes = reinterpret_cast<uint8_t*>(slot.pixels.data());
        // cb and cr are interleaved within each pixel: each plane starts at its field's offset,
        // and `sampleStep` moves one whole pixel to the next sample.
        planes.cb = bytes + offsetof(PIXEL_YC, cb);
        planes.cr = bytes + offsetof(PIXEL_YC, cr);
        // Rows step by the full pitch, while only `width` samples per row are shifted, so the
        // padding is left alone.
        planes.cbStride = static_cast<size_t>(geometry.pitch) * sizeof(PIXEL_YC);
        planes.crStride = planes.cbStride;
        planes.sampleStep = sizeof(PIXEL_YC);
        planes.bytesPerSample = 2;
        planes.pixelsPerSample = 1;
        planes.samples = geometry.width;
        planes.rows = geometry.height;
        ChromaGrid yc48;
        yc48.depth = 0;
        // The shift runs before `ToNativeOrder`, on the stream's own little-endian 2-byte samples.
        ShiftChromaPlanes(planes, yc48, delay, shiftScratch[static_cast<size_t>(worker)]);
    };

    FdSource source(context.inFd);
    BufferedReader in(source);
    Progress progress(context.err, context.showProgress,
                      ExpectedFrames(context.inputBytes, static_cast<int64_t>(frameBytes), options.maxFrames));

    PipelineHooks hooks;
    SetCommonHooks(hooks, options, context);
    hooks.read = [&](FrameSlot& slot, std::string& error) {
        if (options.maxFrames >= 0 && slot.index >= options.maxFrames) return ReadStatus::kEnd;
        const size_t got = in.ReadExact(slot.pixels.data(), frameBytes);
        // A short count is either a clean end (nothing read and no failure) or an error that tells
        // a read failure apart from a truncated frame and its byte count.
        if (got == frameBytes) return ReadStatus::kFrame;
        if (got == 0 && !in.failed()) return ReadStatus::kEnd;
        const std::string frame = "frame " + std::to_string(slot.index + 1) + ": ";
        error = frame + (in.failed() ? "cannot read " + context.inputName + ": " + in.error()
                                     : "truncated (" + std::to_string(got) + " of " +
                                           std::to_string(frameBytes) + " bytes)");
        return ReadStatus::kError;
    };
    hooks.process = [&](FrameSlot& slot, int worker, std::string& error) {
        // The shift may allocate scratch; running out of memory fails this frame with a message
        // instead of ending the process.
        try {
            shift(slot, worker);
        } catch (const std::bad_alloc&) {
            error = "frame " + std::to_string(slot.index + 1) + ": not enough memory to shift the chroma";
            return false;
        }
        ToNativeOrder(slot.pixels);
        const YcFrame frame{slot.pixels.data(), geometry.width, geometry.height, geometry.pitch};
        // A nonzero result from `ProcessFrameWith` means the frame was filtered; it is then put
        // back into little-endian order for writing.
        if (ProcessFrameWith(buffers[static_cast<size_t>(worker)], options.filter, frame) != 0) {
            ToNativeOrder(slot.pixels);
            return true;
        }
        error = "frame " + std::to_string(slot.index + 1) + ": the filter could not allocate its work buffers";
        return false;
    };
    hooks.write = [&](FrameSlot& slot) {
        const int e = context.output->Write(slot.pixels.data(), frameBytes);
        // A frame is marked ended only after it has been written whole.
        if (e == 0) context.output->EndFrame();
        return e;
    };
    hooks.written = [&](int64_t done) { progress.FrameWritten(done); };

    const PipelineResult result = RunFramePipeline(workers, slots, hooks, context.startThread);
    progress.Finish();
    return FinishRun(result, context);
}

}  // namespace trelvane::cli
