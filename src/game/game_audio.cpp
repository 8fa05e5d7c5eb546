#include "game/game_audio.h"

#include <cmath>
#include <cstdio>

#include "audio/engine_sound.h"
#include "fs/vfs.h"
#include "game/config.h"
#include "platform/vant.h"
#include "platform/vant_audio.h"

namespace ks {
namespace {

// One tic of sound: 690 stereo frames at 88320 per second.
constexpr int kRecordRate = 88320;
constexpr int kRecordFrames = 690;
// A camera that moves faster than this between frames has been cut to a new place.
constexpr double kCutSpeed = 400;

struct GameAudio {
  VantAudio* driver = nullptr;
  VfsFile* recording = nullptr;
  SoundListener listener;
  bool have_listener = false;
  double listener_time = 0;
};

GameAudio& game_audio() {
  static GameAudio a;
  return a;
}

}  // namespace

void open_game_audio(PlatformWindow* window, const char* record_file, bool no_sound) {
  GameAudio& a = game_audio();
  install_sound_seam();
  if (record_file != nullptr && record_file[0] != '\0') {
    a.recording = vfs_open(record_file, "wb");
    if (a.recording == nullptr) {
      vant_log("Can't write the audio recording '%s'\n", record_file);
      return;
    }
    a.driver = vant_audio_open_readback(window, kRecordRate, kRecordFrames);
    if (a.driver == nullptr) {
      vfs_close(a.recording);
      a.recording = nullptr;
    }
    return;
  }
  if (!no_sound) a.driver = vant_audio_open(window);
}

void close_game_audio() {
  GameAudio& a = game_audio();
  release_all_sounds();
  if (a.driver != nullptr) vant_audio_close(a.driver);
  a.driver = nullptr;
  if (a.recording != nullptr) vfs_close(a.recording);
  a.recording = nullptr;
}

void set_sound_listener(const std::array<double, 3>& eye, const std::array<double, 3>& right,
                        double simulated_seconds) {
  GameAudio& a = game_audio();
  const Vec3d position{eye[0], eye[1], eye[2]};
  Vec3d velocity{0, 0, 0};
  const double dt = simulated_seconds - a.listener_time;
  if (a.have_listener && dt > 0) {
    velocity = scale(sub(position, a.listener.position), 1.0 / dt);
    if (!(length(velocity) < kCutSpeed)) velocity = Vec3d{0, 0, 0};
  } else if (a.have_listener) {
    velocity = a.listener.velocity;  // paused or the same tic: keep the last estimate
  }
  a.listener.position = position;
  a.listener.velocity = velocity;
  a.listener.right = Vec3d{right[0], right[1], right[2]};
  a.listener_time = simulated_seconds;
  a.have_listener = true;
}

void apply_audio_level(double level) {
  GameAudio& a = game_audio();
  if (a.driver == nullptr) return;
  const Settings& s = settings();
  SoundLevels levels;
  levels.volume = s.volume.value;
  levels.comp_volume = s.comp_volume.value;
  sound_update(level, a.listener, levels);
  vant_audio_update(a.driver);
}

void record_audio_block() {
  GameAudio& a = game_audio();
  if (a.driver == nullptr || a.recording == nullptr) return;
  const unsigned char* block = vant_audio_render(a.driver);
  if (block != nullptr) vfs_write(a.recording, block, 2 * kRecordFrames);
}

}  // namespace ks
