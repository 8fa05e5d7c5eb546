// The game's sound: the output opened at start-up (or the readback recorder of
// --record-audio), the engine sounds placed for the drawn camera every frame, and the
// recorded blocks appended after each tic.
#pragma once

#include <array>

struct PlatformWindow;

namespace ks {

// Start-up: the recorder when a file is named, else real-time output unless no_sound. A
// failure leaves the game silent.
void open_game_audio(PlatformWindow* window, const char* record_file, bool no_sound);
// Shutdown: frees the engine voices, closes the output and the recording.
void close_game_audio();

// The camera the frame was drawn from; its velocity comes from the simulated time between
// frames, so that a recorded race sounds the same every time.
void set_sound_listener(const std::array<double, 3>& eye, const std::array<double, 3>& right,
                        double simulated_seconds);
// Once a frame after drawing: the engine sounds at `level` and the end of the audio batch.
void apply_audio_level(double level);
// After each tic with --record-audio: one mixed block appended to the file.
void record_audio_block();

}  // namespace ks
