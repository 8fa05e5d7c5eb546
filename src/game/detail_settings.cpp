#include "game/detail_settings.h"

#include <algorithm>
#include <cstring>

#include "game/config.h"
#include "game/startup_options.h"
#include "settings/sim_options.h"

namespace ks {

DetailSettings& detail_settings() {
  static DetailSettings d;
  return d;
}

void reset_detail_settings(DetailSettings& d) { d = DetailSettings{}; }

void compute_detail_settings(const Settings& s, DetailSettings& d) {
  d.xres = s.xres;
  d.yres = s.yres;
  d.roost_frequency = static_cast<int>(std::clamp(s.roost_density.value, 0.0, 1000.0));
  d.model_texture_reduction =
      static_cast<int>(std::clamp(10.0 - s.model_texture_detail.value, 0.0, 10.0));
  d.ground_texture_reduction =
      static_cast<int>(std::clamp(10.0 - s.ground_texture_detail.value, 0.0, 10.0));
  d.ground_texture_size = 32 << std::clamp(s.ground_texture_dim.index, 0, 5);
  d.texture_compression = std::clamp(s.texture_compress.index, 0, 2);
  d.reflections = s.reflections.index;
  // A detail of 0 would divide by zero; it means the coarsest level, as 1 does.
  d.terrain_detail_factor = static_cast<float>(0.125 / std::max(s.ground_detail.value, 1.0));
  d.lod_bias = static_cast<float>(
      50.0 - 50.0 * std::clamp((s.model_detail.value - 10.0) * 0.05, 0.0, 1.0));
  double scale = 0.02 * std::clamp(100.0 - s.model_detail.value, 0.0, 100.0);
  if (scale > 1) scale = scale * scale * scale;
  d.lod_scale = static_cast<float>(scale);
}

void apply_window_detail_settings(const Settings& s, DetailSettings& d) {
  if (s.ground_mipmaps.index == 0) d.use_mipmaps = false;
}

void fill_sim_options(const Settings& s, const DetailSettings& d, const StartupOptions& o,
                      SimOptions& out) {
  out.verbose = d.verbose;
  out.use_shaders = d.use_shaders;
  out.practice = d.practice;
  out.erosion_rate = o.erosion_rate;
  out.roost_frequency = d.roost_frequency;
  out.learn = o.learn;
  out.track = s.track.data();
  out.time_trial_abort = std::strcmp(s.time_trial_abort.text(), "Yes") == 0;
  out.race_against_demo = s.playback_mode.index == 1;
  out.play_file = o.file;
  out.demo_backups = s.demo_backups;
  out.accurate_skip = o.accurate_skip;
}

}  // namespace ks
