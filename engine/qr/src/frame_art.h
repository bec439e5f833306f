#pragma once

#include "quillora/pdf/drawing.h"
#include "quillora/qr/picture.h"

#include <cstdint>
#include <span>

namespace quillora::qr::detail {

// Which shipped frame the pixels are: they must equal that picture exactly.
FrameArtwork recogniseFrame(int width, int height, std::span<const std::uint32_t> pixels);

// Appends the shipped frame's artwork to the drawing as vectors, in the frame picture's pixels,
// drawn as qr_frame_generator draws that picture (engine/qr/frames/draw_frames.cpp). Nothing for
// FrameArtwork::Other.
void addFrameArtwork(FrameArtwork artwork, pdf::Drawing& drawing);

} // namespace quillora::qr::detail
