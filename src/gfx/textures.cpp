// Textures and CPU images shared by name.
//
//   1. the tables and the shared counters
//   2. uploading a chain, and making a texture from a buffer
//   3. load_texture: links, sharing, the readers, animations
//   4. load_image: CPU images
//   5. animations and the script's custom frames
//   6. number plates
//   7. purging by generation
#include "gfx/textures.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <strings.h>
#include <utility>
#include <vector>

#include "fs/vfs.h"
#include "image/bitmap_font.h"
#include "image/image_files.h"
#include "platform/vant.h"

namespace ks {

// ---- 1. the tables and the shared counters --------------------------------------------

namespace {

// One entry per name loaded through load_texture. bytes is the memory counted for the texture,
// added back when the entry is revived in a new generation. info holds the PNG's text.
struct TextureEntry {
  unsigned texture = 0;
  uint32_t generation = 0;
  uint32_t bytes = 0;
  std::string info;
  std::string name;
};

// bytes is always 4 * width * height, because load_image widens every image to RGBA. It is not
// added to the shared memory counter.
struct ImageEntry {
  PixelImage image;
  uint32_t generation = 0;
  uint32_t bytes = 0;
  std::string name;
};

// sequence holds indexes into images. custom, once allocated, is a whole mip chain the size of the
// first image.
struct AnimatedTexture {
  unsigned texture = 0;
  int current = 0;  // the image now uploaded
  int tics_per_step = 1;
  bool loop = false;
  int start_tic = 0;
  bool paused = false;
  std::vector<PixelImage> images;
  PixelImage custom;  // empty until the script asks for a frame
  std::vector<int> sequence;
};

// While its target loads, a link points at the white texture. Afterwards the target is the
// resolved entry name, or empty if loading failed, and an empty target means the source name is
// opened as it stands.
struct TextureLink {
  std::string source;
  std::string target;  // may be empty
};

// A single instance lives in state(). upload_texture adds to memory for every level uploaded, and
// load_texture adds again when it revives an entry from an older generation.
struct TextureState {
  bool created = false;
  std::vector<std::unique_ptr<TextureEntry>> textures;
  std::vector<std::unique_ptr<ImageEntry>> images;
  std::vector<std::unique_ptr<AnimatedTexture>> animations;
  std::vector<TextureLink> links;
  uint32_t memory = 0;
  uint32_t generation = 0;
  TextureSettings settings;
  // The number-plate fonts, read on the first plate.
  BitmapFont numbers, numbers_condensed;
  bool fonts_loaded = false;
};

TextureState& state() {
  static TextureState s;
  return s;
}

void create_tables() {
  TextureState& s = state();
  // Only reserves capacity. The flag makes repeat calls free, and purge_textures never resets it.
  if (s.created) return;
  s.textures.reserve(16);
  s.images.reserve(16);
  s.animations.reserve(16);
  s.links.reserve(16);
  s.created = true;
}

// "!" asks for full size; returns the name without it and sets the reduction.
const char* strip_full_size(const char* name, int& reduction) {
  // "!sky.png" yields "sky.png" with reduction 0; any other name keeps the settings' model
  // reduction. name must not be null, and both callers check this before calling.
  reduction = state().settings.model_reduction;
  if (name[0] == '!') {
    reduction = 0;
    ++name;
  }
  return name;
}

// Exact match first, then one that differs only in letter case (with a warning).
template <typename Entry>
Entry* find_by_name(const std::vector<std::unique_ptr<Entry>>& table, const char* name) {
  // The first entry in table order wins in both passes.
  for (const auto& e : table)
    if (e->name == name) return e.get();
  for (const auto& e : table) {
    if (strcasecmp(e->name.c_str(), name) == 0) {
      vant_log("Warning: case mismatch on '%.900s'\n", name);
      return e.get();
    }
  }
  return nullptr;
}

AnimatedTexture* find_animation(unsigned texture) {
  // Texture 0 never matches, so calls on an unloaded texture do nothing.
  if (texture == 0) return nullptr;
  for (const auto& a : state().animations)
    if (a->texture == texture) return a.get();
  return nullptr;
}

bool has_texture(unsigned texture) {
  for (const auto& e : state().textures)
    if (e->texture == texture) return true;
  return false;
}

bool name_has(const char* name, const char* part) { return std::strstr(name, part) != nullptr; }

unsigned flags_from_name(const char* name) {
  unsigned flags = 0;
  // "-repeat." needs the hyphen right before "repeat", so "wall-hrepeat.png" sets only S and
  // "wall-repeat.png" sets both.
  if (name_has(name, "-hrepeat.")) flags |= kTextureRepeatS;
  if (name_has(name, "-vrepeat.")) flags |= kTextureRepeatT;
  if (name_has(name, "-repeat.")) flags |= kTextureRepeatS | kTextureRepeatT;
  return flags;
}

bool chain_is_whole(const PixelImage& img) {
  // The pixel data must hold the whole mip chain, not just level 0.
  return img.width > 0 && img.height > 0 && (img.depth == 3 || img.depth == 4) &&
         img.pixels.size() >= mip_chain_bytes(img.width, img.height, img.depth);
}

}  // namespace

TextureSettings& texture_settings() { return state().settings; }
uint32_t& texture_memory() { return state().memory; }
uint32_t& texture_generation() { return state().generation; }

// ---- 2. uploading ---------------------------------------------------------------------

namespace {

// Replaces every level of a bound texture with a chain of the same size.
void replace_levels(unsigned texture, const PixelImage& img) {
  // glTexSubImage2D only overwrites storage, so the texture must already exist with a chain of the
  // same size and format. The loop writes every level down to 1x1.
  if (!chain_is_whole(img)) return;
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  const GLenum format = img.depth == 4 ? GL_RGBA : GL_RGB;
  for (int level = 0;; ++level) {
    int w = 0, h = 0;
    const size_t offset = mip_level_offset(img.width, img.height, img.depth, level, &w, &h);
    glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, w, h, format, GL_UNSIGNED_BYTE,
                    img.pixels.data() + offset);
    if (w * h == 1) break;
  }
  glBindTexture(GL_TEXTURE_2D, 0);
}

void clear_gl_errors() {
  // Bounded: without a context some drivers keep answering with an error.
  for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

}  // namespace

unsigned upload_texture(const PixelImage& img, unsigned flags) {
  const bool mipmaps = (flags & kTextureNoMipmaps) == 0;
  // With mipmaps the buffer must hold the whole chain; without them, level 0 alone. For example,
  // 64x64 RGB without mipmaps needs 12288 bytes.
  const size_t need = mipmaps ? mip_chain_bytes(img.width, img.height, img.depth)
                              : static_cast<size_t>(img.width) * img.height * img.depth;
  if (img.width <= 0 || img.height <= 0 || (img.depth != 3 && img.depth != 4) ||
      img.pixels.size() < need) {
    vant_log("Can't upload a %dx%d texture of depth %d\n", img.width, img.height, img.depth);
    return 0;
  }
  TextureState& s = state();
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);

  const bool repeat_s = (flags & kTextureRepeatS) != 0, repeat_t = (flags & kTextureRepeatT) != 0;
  // GL_CLAMP is set first so that a driver that rejects GL_CLAMP_TO_EDGE keeps a valid wrap mode.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, repeat_s ? GL_REPEAT : GL_CLAMP);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, repeat_t ? GL_REPEAT : GL_CLAMP);
  clear_gl_errors();
  if (!repeat_s) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  if (!repeat_t) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Drivers without edge clamping get point sampling, so the border colour shows less.
  const bool old_driver = glGetError() != GL_NO_ERROR;
  GLint min_filter;
  if (old_driver)
    min_filter = mipmaps ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST;
  else
    min_filter = mipmaps ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

  GLfloat border[4] = {0, 0, 0, 0};
  // RGBA textures border in transparent black; RGB ones take a colour border_colour derives from
  // the image.
  if (img.depth == 3) border_colour(img, border);
  glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);

  // Compression needs both the per-texture flag and the driver setting.
  const bool compress = (flags & kTextureCompress) != 0 && s.settings.driver_compression;
  const GLenum format = img.depth == 4 ? GL_RGBA : GL_RGB;
  GLint internal = static_cast<GLint>(format);
  if (compress) internal = img.depth == 4 ? GL_COMPRESSED_RGBA_ARB : GL_COMPRESSED_RGB_ARB;

  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (int level = 0;; ++level) {
    int w = 0, h = 0;
    const size_t offset = mip_level_offset(img.width, img.height, img.depth, level, &w, &h);
    glTexImage2D(GL_TEXTURE_2D, level, internal, w, h, 0, format, GL_UNSIGNED_BYTE,
                 img.pixels.data() + offset);
    // This uncompressed size is replaced by the driver's reported size when the level really was
    // compressed.
    uint32_t bytes = static_cast<uint32_t>(w) * static_cast<uint32_t>(h) * img.depth;
    if (compress) {
      GLint is_compressed = 0, size = 0;
      glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED_ARB, &is_compressed);
      if (is_compressed) {
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE_ARB,
                                 &size);
        if (size > 0) bytes = static_cast<uint32_t>(size);
      }
    }
    s.memory += bytes;
    // Without mipmaps only level 0 is uploaded.
    if (!mipmaps || w * h == 1) break;
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  return tex;
}

unsigned create_texture(PixelImage& img, int reduction, unsigned flags, const char* name) {
  if (!chain_is_whole(img)) {
    vant_log("Can't make a texture of %.900s\n", name != nullptr ? name : "an empty image");
    return 0;
  }
  // img is changed in place: fitted below a power of two, reduced, then stripped of flat levels.
  // The log reports the size only when levels were dropped and a name was given.
  fit_below_power_of_two(img);
  reduce_levels(img, reduction);
  const int before_w = img.width, before_h = img.height;
  if (drop_flat_levels(img) > 0 && name != nullptr) {
    vant_log("%.64s reduced to %dx%d (originally %dx%d)\n", name, img.width, img.height,
             before_w, before_h);
  }
  return upload_texture(img, flags);
}

// ---- 3. load_texture ------------------------------------------------------------------

namespace {

unsigned append_texture(unsigned tex, uint32_t memory_at_start, std::string info,
                        const char* name) {
  // A failed upload records nothing. The entry's size is the memory growth since memory_at_start,
  // so it covers every level uploaded for this name.
  if (tex == 0) return 0;
  TextureState& s = state();
  auto e = std::make_unique<TextureEntry>();
  e->texture = tex;
  e->generation = s.generation;
  e->bytes = s.memory - memory_at_start;
  e->info = std::move(info);
  e->name = name;
  s.textures.push_back(std::move(e));
  return tex;
}

void warn_if_not_power_of_two(int width, int height, const char* name) {
  if (!is_power_of_two(width) || !is_power_of_two(height))
    vant_log("Warning: Non power of 2 texture '%.950s'\n", name);
}

// A LINK file: the link stays pointed at the white texture while its target loads, so a
// link to itself or a loop of links ends there.
unsigned load_link(VfsFile* f, const char* name) {
  TextureState& s = state();
  // An index is kept instead of a reference because the nested load_texture may push further links
  // and reallocate the vector. The link itself never gets a texture entry; the target's load
  // records its own.
  const size_t index = s.links.size();
  s.links.push_back({name, "@colors/white.png"});
  const std::string target = read_link_target(f);
  vfs_close(f);
  const unsigned tex = load_texture(target.c_str());
  std::string resolved;
  // The resolved name is found by texture id. A failed load leaves it empty, so the next request
  // for this name reads the link file again.
  for (const auto& e : s.textures) {
    if (tex != 0 && e->texture == tex) {
      resolved = e->name;
      break;
    }
  }
  s.links[index].target = resolved;
  return tex;
}

unsigned load_animation(VfsFile* f, const char* name, unsigned flags, uint32_t memory_at_start) {
  ImageSequence seq;
  const bool ok = read_image_sequence(f, seq);
  vfs_close(f);
  // Any of these failures returns 0 without recording an entry.
  if (!ok || seq.sequence.empty() || seq.images.empty()) return 0;
  const int first = seq.sequence[0];
  if (first < 0 || first >= static_cast<int>(seq.images.size())) return 0;
  // Only the repeat flags pass through, so the frame is mipmapped and never compressed; later
  // frames are written over it by replace_levels.
  const unsigned tex = upload_texture(seq.images[static_cast<size_t>(first)],
                                      flags & (kTextureRepeatS | kTextureRepeatT));
  if (tex == 0) return 0;
  auto a = std::make_unique<AnimatedTexture>();
  a->texture = tex;
  a->current = first;
  a->tics_per_step = seq.tics_per_step;
  a->loop = seq.loop;
  a->images = std::move(seq.images);
  a->sequence = std::move(seq.sequence);
  state().animations.push_back(std::move(a));
  return append_texture(tex, memory_at_start, {}, name);
}

}  // namespace

unsigned load_texture(const char* requested) {
  if (requested == nullptr || requested[0] == '\0') return 0;
  create_tables();
  TextureState& s = state();
  const uint32_t memory_at_start = s.memory;

  int reduction = 0;
  std::string name = strip_full_size(requested, reduction);
  // Only one hop is taken, which is enough because a stored target is always the name of an
  // existing entry.
  for (const auto& link : s.links) {
    if (link.source == name && !link.target.empty()) {
      name = link.target;
      break;
    }
  }

  if (TextureEntry* e = find_by_name(s.textures, name.c_str())) {
    // Reviving an entry from an older generation re-counts its bytes and keeps it out of the next
    // purge. Generation 0 entries are never re-counted.
    if (e->generation != 0 && e->generation != s.generation) {
      e->generation = s.generation;
      s.memory += e->bytes;
    }
    if (e->texture != 0) return e->texture;
  }

  VfsFile* f = vfs_open(name.c_str(), "rb");
  if (f == nullptr) {
    if (s.settings.verbose) vant_log("Can't open texture \"%.900s\"\n", name.c_str());
    return 0;
  }
  unsigned flags = flags_from_name(name.c_str());

  PixelImage img;
  std::string info;
  bool ok = false;
  // Each case closes f itself, except the animation and link cases, whose loaders close it.
  switch (read_image_token(f)) {
    case ImageFileKind::kDeltaRgba:
      ok = read_delta_image(f, 4, 4, img);
      vfs_close(f);
      break;
    case ImageFileKind::kDeltaRgb:
      ok = read_delta_image(f, 3, 3, img);
      vfs_close(f);
      break;
    case ImageFileKind::kPpm:
      // The PPM reader wants the header token too.
      vfs_close(f);
      f = vfs_open(name.c_str(), "rb");
      ok = f != nullptr && read_ppm(f, img);
      if (f != nullptr) vfs_close(f);
      break;
    case ImageFileKind::kAnimation:
      return load_animation(f, name.c_str(), flags, memory_at_start);
    case ImageFileKind::kLink:
      return load_link(f, name.c_str());
    case ImageFileKind::kPng: {
      vfs_close(f);
      PngImage png;
      ok = read_png(name.c_str(), png);
      if (ok) {
        const int mode = s.settings.compress_mode;
        // Mode 2 compresses every PNG and mode 1 only those whose text contains "[compress]"; any
        // other mode compresses nothing.
        if (mode == 2 || (mode == 1 && png.info.find("[compress]") != std::string::npos))
          flags |= kTextureCompress;
        img = std::move(png.image);
        info = std::move(png.info);
      }
      break;
    }
  }
  if (!ok) {
    vant_log("Can't read texture \"%.900s\": %s\n", name.c_str(), image_last_error());
    return 0;
  }
  // The size is saved before create_texture reshapes img, so the warning describes the file as it
  // was read.
  const int width = img.width, height = img.height;
  const unsigned tex = create_texture(img, reduction, flags, name.c_str());
  warn_if_not_power_of_two(width, height, name.c_str());
  return append_texture(tex, memory_at_start, std::move(info), name.c_str());
}

const std::string& texture_info(unsigned texture) {
  static const std::string kNone;
  // The returned reference stays valid until purge_textures erases that entry; unknown textures
  // get a shared empty string.
  if (texture == 0) return kNone;
  for (const auto& e : state().textures)
    if (e->texture == texture) return e->info;
  return kNone;
}

// ---- 4. load_image --------------------------------------------------------------------

namespace {

// The model texture reduction never takes a CPU image below this.
constexpr int64_t kSmallestReducedImage = 16384;

// Uses the same reader dispatch as load_texture but refuses animations and links, and fails on
// data that isn't a whole chain.
bool read_cpu_image(const char* name, PixelImage& img) {
  VfsFile* f = vfs_open(name, "rb");
  if (f == nullptr) {
    if (state().settings.verbose) vant_log("Can't open texture \"%.900s\"\n", name);
    return false;
  }
  bool ok = false;
  switch (read_image_token(f)) {
    case ImageFileKind::kDeltaRgba:
      ok = read_delta_image(f, 4, 4, img);
      break;
    case ImageFileKind::kDeltaRgb:
      ok = read_delta_image(f, 3, 3, img);
      break;
    case ImageFileKind::kPpm:
      vfs_close(f);
      f = vfs_open(name, "rb");
      ok = f != nullptr && read_ppm(f, img);
      break;
    case ImageFileKind::kAnimation:
    case ImageFileKind::kLink:
      vant_log("Can't use \"%.900s\" as an image: animations and links are textures only\n",
               name);
      vfs_close(f);
      return false;
    case ImageFileKind::kPng: {
      vfs_close(f);
      // Nulling f keeps the shared close below from closing it a second time.
      f = nullptr;
      PngImage png;
      ok = read_png(name, png);
      if (ok) img = std::move(png.image);
      break;
    }
  }
  if (f != nullptr) vfs_close(f);
  if (!ok) vant_log("Can't read image \"%.900s\": %s\n", name, image_last_error());
  return ok && chain_is_whole(img);
}

}  // namespace

bool load_image(const char* requested, const PixelImage** out) {
  // Clearing *out first leaves it null on every failure path.
  if (out != nullptr) *out = nullptr;
  if (requested == nullptr || requested[0] == '\0') return false;
  create_tables();
  TextureState& s = state();
  int reduction = 0;
  const char* name = strip_full_size(requested, reduction);

  if (ImageEntry* e = find_by_name(s.images, name)) {
    // Revived images, unlike textures, add nothing to the memory counter.
    if (e->generation != 0 && e->generation != s.generation) e->generation = s.generation;
    if (out != nullptr) *out = &e->image;
    return true;
  }

  PixelImage img;
  if (!read_cpu_image(name, img)) return false;
  fit_to_power_of_two(img);
  // The reduction stops once an image would go below kSmallestReducedImage.
  reduce_levels_above(img, reduction, kSmallestReducedImage);
  widen_to_rgba(img);

  auto e = std::make_unique<ImageEntry>();
  e->image = std::move(img);
  e->generation = s.generation;
  // After widening every image has 4 bytes a pixel, so 256x128 counts 131072.
  e->bytes = static_cast<uint32_t>(4u * static_cast<uint32_t>(e->image.width) *
                                   static_cast<uint32_t>(e->image.height));
  e->name = name;
  // The pointer is taken before push_back. The image lives on the heap behind the unique_ptr, so
  // it stays valid while the vector grows, until a purge removes it.
  if (out != nullptr) *out = &e->image;
  s.images.push_back(std::move(e));
  return true;
}

// ---- 5. animations and custom frames --------------------------------------------------

void animate_textures(int tic) {
  for (const auto& a : state().animations) {
    // Paused or empty animations are skipped. Otherwise the texture is rewritten only when the
    // step lands on a different, valid image.
    if (a->paused || a->sequence.empty()) continue;
    const int step = animation_step(tic, a->start_tic, a->tics_per_step,
                                    static_cast<int>(a->sequence.size()), a->loop);
    const int image = a->sequence[static_cast<size_t>(step)];
    if (image == a->current || image < 0 || image >= static_cast<int>(a->images.size()))
      continue;
    replace_levels(a->texture, a->images[static_cast<size_t>(image)]);
    a->current = image;
  }
}

void start_animation(unsigned texture, int tic) {
  // Unknown textures are ignored. Restarting sets the start tic to `tic` and clears the pause.
  if (AnimatedTexture* a = find_animation(texture)) {
    a->start_tic = tic;
    a->paused = false;
  }
}

void pause_animation(unsigned texture) {
  if (AnimatedTexture* a = find_animation(texture)) a->paused = true;
}

bool begin_custom_frame(unsigned texture) {
  AnimatedTexture* a = find_animation(texture);
  if (a == nullptr || a->images.empty()) return false;
  const PixelImage& first = a->images.front();
  PixelImage& frame = a->custom;
  // The chain is allocated once. Each later call zeroes only level 0, because end_custom_frame
  // rebuilds the lower levels from it.
  if (frame.pixels.empty()) {
    frame.width = first.width;
    frame.height = first.height;
    frame.depth = first.depth;
    frame.pixels.assign(mip_chain_bytes(first.width, first.height, first.depth), 0);
  }
  std::fill_n(frame.pixels.begin(),
              static_cast<size_t>(frame.width) * frame.height * frame.depth, uint8_t{0});
  return true;
}

bool paste_custom_frame(unsigned texture, int image, double sx, double sy, double dx,
                        double dy, double w, double h) {
  AnimatedTexture* a = find_animation(texture);
  // begin_custom_frame must come first, since pasting fails while custom is empty.
  if (a == nullptr || a->custom.pixels.empty() || image < 0 ||
      image >= static_cast<int>(a->images.size()))
    return false;
  return paste_frame_rect(a->images[static_cast<size_t>(image)], a->custom, sx, sy, dx, dy, w,
                          h);
}

bool end_custom_frame(unsigned texture) {
  AnimatedTexture* a = find_animation(texture);
  if (a == nullptr || a->custom.pixels.empty()) return false;
  PixelImage& frame = a->custom;
  // The mip chain is rebuilt from level 0 before all levels are uploaded. current is left alone,
  // so the custom frame stays until animate_textures reaches a different image.
  build_mip_chain(frame.pixels.data(), frame.width, frame.height, frame.depth,
                  MipAlphaMode::kAverage);
  replace_levels(a->texture, frame);
  return true;
}

// ---- 6. number plates -----------------------------------------------------------------

unsigned number_plate_texture(const char* text, int width, int height, const uint8_t first[3],
                              const uint8_t second[3]) {
  // The 64-bit product keeps an oversized width times height from overflowing int.
  if (width <= 0 || height <= 0 || int64_t{width} * height > kMaxImagePixels) {
    vant_log("Can't make a %dx%d number plate\n", width, height);
    return 0;
  }
  TextureState& s = state();
  // These fonts are loaded separately from text.cpp's fonts, into this state.
  if (!s.fonts_loaded) {
    // Retried on the next plate while a font is missing; the loader says which.
    const bool a = load_font_image("@numbers.png", number_font_glyphs(), s.numbers);
    const bool b = load_font_image("@numbers-condensed.png", number_font_glyphs(),
                                   s.numbers_condensed);
    s.fonts_loaded = a && b;
  }
  PixelImage plate;
  plate.width = width;
  plate.height = height;
  plate.depth = 4;
  plate.pixels.assign(mip_chain_bytes(width, height, 4), 0);
  // Level 0 starts white with zero alpha; the lower levels stay zero. The plate is never added to
  // the table, so purge_textures leaves it alone.
  for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i)
    std::memset(&plate.pixels[i * 4], 255, 3);
  rasterise_number(plate, text != nullptr ? text : "", s.numbers, s.numbers_condensed);
  colour_number_plate(plate, first, second);
  return upload_texture(plate, 0);
}

// ---- 7. purging -----------------------------------------------------------------------

void purge_textures(bool all) {
  TextureState& s = state();
  const bool verbose = s.settings.verbose != 0;
  const auto stale = [&](uint32_t generation) {
    // Entries of generation 0 are stale only when everything is purged.
    return all || (generation != 0 && generation != s.generation);
  };

  // i advances only past kept entries, because erasing shifts the next entry into slot i.
  for (size_t i = 0; i < s.textures.size();) {
    TextureEntry& e = *s.textures[i];
    if (!stale(e.generation)) {
      ++i;
      continue;
    }
    if (verbose) vant_log("deleting tid %d (%.900s)\n", static_cast<int>(e.texture), e.name.c_str());
    const GLuint tex = e.texture;
    if (tex != 0) glDeleteTextures(1, &tex);
    s.textures.erase(s.textures.begin() + static_cast<std::ptrdiff_t>(i));
  }
  for (size_t i = 0; i < s.images.size();) {
    if (!stale(s.images[i]->generation)) {
      ++i;
      continue;
    }
    if (verbose) vant_log("deleting image %.900s\n", s.images[i]->name.c_str());
    s.images.erase(s.images.begin() + static_cast<std::ptrdiff_t>(i));
  }
  // Runs after the texture loop, so an animation goes once its texture has lost its entry.
  for (size_t i = 0; i < s.animations.size();) {
    const unsigned tex = s.animations[i]->texture;
    if (!all && has_texture(tex)) {
      ++i;
      continue;
    }
    if (verbose) vant_log("deleting anim %d for tid %d\n", static_cast<int>(i), static_cast<int>(tex));
    s.animations.erase(s.animations.begin() + static_cast<std::ptrdiff_t>(i));
  }
  if (all) {
    // Links and the plate fonts are dropped only on a full purge. The created flag stays set.
    s.links.clear();
    s.numbers = BitmapFont{};
    s.numbers_condensed = BitmapFont{};
    s.fonts_loaded = false;
  }
}

}  // namespace ks
