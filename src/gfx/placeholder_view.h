// What the window shows until the scene is drawn: the track from above, shaded from its
// heights, with every bike as a dot; and the frame read back for screenshots and video.
#pragma once

#include <cstdio>
#include <cstdint>
#include <vector>

namespace ks {

// Draws the frame of the current race into a width x height viewport.
void draw_placeholder_frame(int width, int height, bool paused);
// Frees the GL texture of the last track drawn.
void release_placeholder();

// The loading screen until fonts exist: the menu background's colour and the spinner, a
// grey fan of 32 marks lit by the bits of the pump counter.
void draw_loading_spinner(int width, int height, unsigned counter);
// The spinner alone, over what is drawn.
void draw_spinner(int width, int height, unsigned counter);

// The frame's pixels, RGB, rows bottom to top; false when the buffer can't be had.
bool read_frame_rgb(int width, int height, std::vector<uint8_t>& rgb);
// Writes "@screenshot%03d.png" of the frame and posts "Saved \"screenshot%03d.png\"".
void save_screenshot(int width, int height, int number);
// One "P6" frame, rows top to bottom, to `out` (standard output with --record-video).
bool write_video_frame(int width, int height, std::FILE* out);

}  // namespace ks
