// The seven GLSL programs.
//
// Sections:
//   1. source pieces shared by the programs
//   2. the seven programs
//   3. building, binding and uniforms
//
// The sources start with the MAX_BONE define, so they carry no #version line and compile as
// GLSL 1.10 against the compatibility profile's built-in state (lights, material, fog).
#include "gfx/shader_programs.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "gfx/gl_caps.h"
#include "platform/vant.h"

namespace ks {

namespace {

// ---- 1. source pieces ------------------------------------------------------------------

const char kHeader[] = "#define MAX_BONE 32\n";

// Each vertex takes up to four bone influences: bone i rotates it about bone_c[i] and then shifts
// it by bone_t[i], and the weighted results are summed. The weights are not normalised, so weights
// 0.5, 0.5, 0, 0 on bones 1 and 2 land halfway between the two transforms. The float bone index is
// clamped to 0..MAX_BONE-1 before indexing, and normals and tangents get only the rotation. With
// nbones 0 the vertex passes through unchanged.
const char kSkinning[] = R"(
uniform int nbones;
uniform vec3 bone_c[MAX_BONE];
uniform vec3 bone_t[MAX_BONE];
uniform mat3 bone_r[MAX_BONE];
vec3 skin_pos;
vec3 skin_nor;
vec3 skin_tan;
void add_influence(float w, float b, vec3 v, vec3 n, vec3 t) {
  int i = int(clamp(b, 0.0, float(MAX_BONE - 1)));
  skin_pos += w * (bone_r[i] * (v - bone_c[i]) + bone_t[i]);
  skin_nor += w * (bone_r[i] * n);
  skin_tan += w * (bone_r[i] * t);
}
// Weights come on texture coordinate 2, bone indices on 3.
void skin(vec3 v, vec3 n, vec3 t) {
  if (nbones == 0) {
    skin_pos = v;
    skin_nor = n;
    skin_tan = t;
    return;
  }
  skin_pos = vec3(0.0);
  skin_nor = vec3(0.0);
  skin_tan = vec3(0.0);
  vec4 w = gl_MultiTexCoord2;
  vec4 b = gl_MultiTexCoord3;
  add_influence(w.x, b.x, v, n, t);
  add_influence(w.y, b.y, v, n, t);
  add_influence(w.z, b.z, v, n, t);
  add_influence(w.w, b.w, v, n, t);
}
// Unskinned vertices go through ftransform so that they land where the fixed pipeline puts
// them (depth passes over the same geometry must match).
vec4 skinned_eye_position() {
  vec4 eye = gl_ModelViewMatrix * vec4(skin_pos, 1.0);
  if (nbones == 0) gl_Position = ftransform();
  else gl_Position = gl_ProjectionMatrix * eye;
  gl_ClipVertex = eye;
  return eye;
}
)";

// The vertex and fragment sources both include this, because GLSL 1.10 links varyings by matching
// names and types on the two sides.
const char kLightingVaryings[] = R"(
varying vec4 diffuse;
varying vec4 ambient;
varying vec3 viewer;
varying vec3 light;
)";

// The terrain defines NO_MODEL_AMBIENT: it leaves out the light-model term.
const char kLightingVertex[] = R"(
void lighting() {
  light = normalize(gl_LightSource[0].position.xyz);
  diffuse = gl_FrontMaterial.diffuse * gl_LightSource[0].diffuse;
  ambient = gl_FrontMaterial.ambient * gl_LightSource[0].ambient;
#ifndef NO_MODEL_AMBIENT
  ambient += gl_LightModel.ambient * gl_FrontMaterial.ambient;
#endif
  ambient.a = min(ambient.a, 1.0);
  gl_TexCoord[0] = gl_MultiTexCoord0;
}
)";

// Applies exponential fog on the fragment's depth. Because exp2(x * 1.4426950) equals exp(x) to
// float precision, f is exp(-density * z). With density 0, f is 1 and the colour is unchanged.
// Alpha is kept, so fog never changes transparency.
const char kFog[] = R"(
vec4 fog(vec4 c) {
  float z = gl_FragCoord.z / gl_FragCoord.w;
  float f = clamp(exp2(-gl_Fog.density * z * 1.4426950), 0.0, 1.0);
  return vec4(mix(gl_Fog.color.rgb, c.rgb, f), c.a);
}
)";

// n.l and r.l, both 0 when the surface faces away from the light.
const char kPhongTerms[] = R"(
vec2 phong_terms(vec3 n) {
  float ndl = dot(n, light);
  if (ndl < 0.0) return vec2(0.0);
  return vec2(ndl, max(dot(reflect(normalize(viewer), n), light), 0.0));
}
)";

// The lit programs' colour: the texel under ambient and diffuse light, plus the material's
// specular highlight.
const char kPhongColour[] = R"(
vec4 phong_colour(vec2 p, vec4 texel) {
  return (ambient + diffuse * p.x) * texel +
         gl_FrontMaterial.specular * gl_LightSource[0].specular *
             pow(p.y, gl_FrontMaterial.shininess);
}
)";

// Reads the varying `normal`, so a source must place kNormalVarying (or its own declaration)
// before this piece. The tangent is made orthogonal to the normal, and the bitangent is their
// cross product. The texel is mapped from 0..1 to -1..1, so a texel of (0.5, 0.5, 1) leaves the
// surface normal as it is.
const char kNormalMap[] = R"(
uniform sampler2D nmap;
varying vec3 tangent;
vec3 mapped_normal(vec2 uv) {
  vec3 n = normalize(normal);
  vec3 t = normalize(tangent - n * dot(n, tangent));
  vec3 b = cross(n, t);
  vec3 m = texture2D(nmap, uv).rgb * 2.0 - 1.0;
  return normalize(t * m.x + b * m.y + n * m.z);
}
)";

// Reflects the eye vector, turns it by envmat and maps its direction around the point 0.5, 0.5.
// The radius is the angle from +y over 2 pi, so straight up lands at the centre and straight down
// lands 0.5 out.
const char kEnvCoord[] = R"(
uniform mat3 envmat;
vec2 env_coord(vec3 n) {
  vec3 v = normalize(envmat * reflect(viewer, n));
  return normalize(v.xz) * (acos(v.y) / 6.28318531) + 0.5;
}
)";

// Skins the vertex with tangent `t` and passes on its eye position (`viewer`, declared
// before) and normal.
const char kSkinToEye[] = R"(
varying vec3 normal;
void skin_to_eye(vec3 t) {
  skin(gl_Vertex.xyz, gl_Normal, t);
  viewer = skinned_eye_position().xyz;
  normal = gl_NormalMatrix * skin_nor;
}
)";

// These single declarations are for sources that need `viewer` or `normal` without the full
// lighting set. The env fragment programs need `viewer` because env_coord reads it.
const char kViewerVarying[] = "varying vec3 viewer;\n";
const char kNormalVarying[] = "varying vec3 normal;\n";

// ---- 2. the programs -------------------------------------------------------------------

const char kLitVertex[] = R"(
void main() {
  skin_to_eye(vec3(0.0));
  lighting();
}
)";

// Declares `normal` itself, because its join does not include kNormalVarying.
const char kLitFragment[] = R"(
uniform sampler2D tex;
varying vec3 normal;
void main() {
  vec2 p = phong_terms(normalize(normal));
  gl_FragColor = fog(phong_colour(p, texture2D(tex, gl_TexCoord[0].st)));
}
)";

// Leaves out lighting. The result is the environment texel times the vertex colour, passed through
// gl_FrontColor.
const char kEnvVertex[] = R"(
void main() {
  skin_to_eye(vec3(0.0));
  gl_FrontColor = gl_Color;
  gl_TexCoord[0] = gl_MultiTexCoord0;
}
)";

const char kEnvFragment[] = R"(
uniform sampler2D tex;
void main() {
  gl_FragColor = texture2D(tex, env_coord(normalize(normal))) * gl_Color;
}
)";

// The tangent comes in on texture coordinate 1. It is skinned with the vertex and moved to eye
// space by the normal matrix, as the normal is.
const char kNormLitVertex[] = R"(
varying vec3 tangent;
void main() {
  skin_to_eye(gl_MultiTexCoord1.xyz);
  tangent = gl_NormalMatrix * skin_tan;
  lighting();
}
)";

// One texture coordinate addresses both the colour map and the normal map.
const char kNormLitFragment[] = R"(
uniform sampler2D tex;
void main() {
  vec2 uv = gl_TexCoord[0].st;
  vec2 p = phong_terms(mapped_normal(uv));
  gl_FragColor = fog(phong_colour(p, texture2D(tex, uv)));
}
)";

const char kNormEnvVertex[] = R"(
varying vec3 tangent;
void main() {
  skin_to_eye(gl_MultiTexCoord1.xyz);
  tangent = gl_NormalMatrix * skin_tan;
  gl_FrontColor = gl_Color;
  gl_TexCoord[0] = gl_MultiTexCoord0;
}
)";

const char kNormEnvFragment[] = R"(
uniform sampler2D tex;
void main() {
  gl_FragColor = texture2D(tex, env_coord(mapped_normal(gl_TexCoord[0].st))) * gl_Color;
}
)";

// The specular colour comes from smap's RGB, and the exponent comes from its alpha as a * 128 +
// 0.125. With 8-bit alpha, only 255 reaches 127.875 (254 gives about 127.6), and that value falls
// back to the material's shininess. For example, alpha 128 gives about 64.4. The specular alpha is
// the material's.
const char kNormSpecLitFragment[] = R"(
uniform sampler2D tex;
uniform sampler2D smap;
void main() {
  vec2 uv = gl_TexCoord[0].st;
  vec2 p = phong_terms(mapped_normal(uv));
  vec4 s = texture2D(smap, uv);
  float e = s.a * 128.0 + 0.125;
  if (e >= 127.875) e = gl_FrontMaterial.shininess;
  vec4 c = (ambient + diffuse * p.x) * texture2D(tex, uv) +
           vec4(s.rgb, gl_FrontMaterial.specular.a) * gl_LightSource[0].specular * pow(p.y, e);
  gl_FragColor = fog(c);
}
)";

// base_coord is the vertex put through texture matrix 1 and divided by w, so that the base normal
// texture can be addressed in that matrix's space.
const char kTerrainNormalsVertex[] = R"(
varying vec2 base_coord;
void main() {
  gl_Position = ftransform();
  gl_TexCoord[0] = gl_MultiTexCoord0;
  vec4 b = gl_TextureMatrix[1] * gl_Vertex;
  base_coord = b.xy / b.w;
}
)";

// The tile's normal is read with its green and blue channels swapped (R to x, B to up, G to z),
// and x is negated. It is then turned in the ground plane by the screen-space direction of s's
// gradient. The frame is then rebuilt around the base normal, whose up component is reconstructed
// from R and B. Only x and z are written, in the layout the terrain program reads (R = x, G = base
// green, B = z). The horizontal length is capped at 126/128, so a length of 1 becomes about 0.984.
const char kTerrainNormalsFragment[] = R"(
uniform sampler2D tex;
uniform sampler2D base;
varying vec2 base_coord;
void main() {
  float s = gl_TexCoord[0].s;
  vec2 c0 = normalize(vec2(dFdx(s), -dFdy(s)));
  mat2 m = mat2(c0, vec2(-c0.y, c0.x));
  vec4 tile = texture2D(tex, gl_TexCoord[0].st);
  vec3 n = tile.xzy * 2.0 - 1.0;
  n.x = -n.x;
  n.xz = m * n.xz;
  vec4 bt = texture2D(base, base_coord);
  float bx = bt.r * 2.0 - 1.0;
  float bz = bt.b * 2.0 - 1.0;
  vec3 y = vec3(bx, sqrt(max(1.0 - bx * bx - bz * bz, 0.0)), bz);
  vec3 x = vec3(1.0, 0.0, 0.0);
  vec3 z = normalize(cross(x, y));
  x = normalize(cross(y, z));
  n = mat3(x, y, z) * n;
  float h = length(n.xz);
  if (h > 126.0 / 128.0) {
    n.y = 0.0;
    n.xz *= (126.0 / 128.0) / h;
  }
  gl_FragColor = vec4((n.x + 1.0) * 0.5, bt.g, (n.z + 1.0) * 0.5, tile.a);
}
)";

// No skinning here. Positions go straight through ftransform, and lighting runs without the
// model-ambient term because of the define.
const char kTerrainVertex[] = R"(
void main() {
  gl_Position = ftransform();
  vec4 eye = gl_ModelViewMatrix * gl_Vertex;
  gl_ClipVertex = eye;
  viewer = eye.xyz;
  lighting();
}
)";

// The normal map's G channel is the self-shadowing light factor.
const char kTerrainFragment[] = R"(
uniform sampler2D tex;
uniform sampler2D nmap;
uniform sampler2D smap;
void main() {
  vec2 uv = gl_TexCoord[0].st;
  vec4 nm = texture2D(nmap, uv);
  float nx = nm.r * 2.0 - 1.0;
  float nz = nm.b * 2.0 - 1.0;
  vec3 n = normalize(gl_NormalMatrix * vec3(nx, sqrt(max(1.0 - nx * nx - nz * nz, 0.0)), nz));
  float shade = nm.g;
  vec2 p = phong_terms(n);
  vec4 s = texture2D(smap, uv);
  vec4 c = (ambient + diffuse * (p.x * shade)) * texture2D(tex, uv) +
           s.r * gl_LightSource[0].specular * pow(p.y, s.g * 128.0 + 0.125) * shade;
  gl_FragColor = fog(c);
}
)";

// `samplers[k]` names the sampler uniform that build_shader_programs binds to texture unit k.
struct ProgramSource {
  const char* name;
  std::string vertex, fragment;
  std::array<const char*, 3> samplers;  // unit 0, 1, 2 (nullptr: none)
};

// kHeader goes first so that MAX_BONE is defined before any piece. The order of the pieces
// matters, because GLSL 1.10 needs each declaration before its use.
std::string join(std::initializer_list<const char*> pieces) {
  std::string s = kHeader;
  for (const char* p : pieces) s += p;
  return s;
}

// Built once on the first call as a function-local static and indexed by ShaderSlot. The strings
// live for the whole program, so the c_str pointers that shader_source returns stay valid.
const std::array<ProgramSource, 8>& program_sources() {
  static const std::array<ProgramSource, 8> sources = [] {
    std::array<ProgramSource, 8> s{};
    // Slot 0 has empty sources and is never compiled; the build loops start at slot 1.
    s[kFixedFunction] = {"fixed", "", "", {nullptr, nullptr, nullptr}};
    s[kLitProgram] = {
        "lit", join({kSkinning, kLightingVaryings, kLightingVertex, kSkinToEye, kLitVertex}),
        join({kLightingVaryings, kFog, kPhongTerms, kPhongColour, kLitFragment}),
        {"tex", nullptr, nullptr}};
    s[kEnvProgram] = {"env", join({kSkinning, kViewerVarying, kSkinToEye, kEnvVertex}),
                      join({kViewerVarying, kNormalVarying, kEnvCoord, kEnvFragment}),
                      {"tex", nullptr, nullptr}};
    s[kNormLitProgram] = {
        "norm_lit",
        join({kSkinning, kLightingVaryings, kLightingVertex, kSkinToEye, kNormLitVertex}),
        join({kLightingVaryings, kNormalVarying, kNormalMap, kFog, kPhongTerms,
              kPhongColour, kNormLitFragment}),
        {"tex", "nmap", nullptr}};
    s[kNormEnvProgram] = {
        "norm_env", join({kSkinning, kViewerVarying, kSkinToEye, kNormEnvVertex}),
        join({kViewerVarying, kNormalVarying, kNormalMap, kEnvCoord, kNormEnvFragment}),
        {"tex", "nmap", nullptr}};
    // This program reuses the norm_lit vertex shader. Its fragment side leaves out kPhongColour
    // because kNormSpecLitFragment computes its own specular.
    s[kNormSpecLitProgram] = {
        "norm_spec_lit",
        join({kSkinning, kLightingVaryings, kLightingVertex, kSkinToEye, kNormLitVertex}),
        join({kLightingVaryings, kNormalVarying, kNormalMap, kFog, kPhongTerms,
              kNormSpecLitFragment}),
        {"tex", "nmap", "smap"}};
    s[kTerrainNormalsProgram] = {"terrain_normals", join({kTerrainNormalsVertex}),
                                 join({kTerrainNormalsFragment}),
                                 {"tex", "base", nullptr}};
    // No skinning piece. The define comes after kHeader and before kLightingVertex, so that the
    // #ifndef there sees it.
    s[kTerrainProgram] = {
        "terrain",
        join({"#define NO_MODEL_AMBIENT\n", kLightingVaryings, kLightingVertex, kTerrainVertex}),
        join({kLightingVaryings, kFog, kPhongTerms, kTerrainFragment}),
        {"tex", "nmap", "smap"}};
    return s;
  }();
  return sources;
}

// ---- 3. building, binding and uniforms -------------------------------------------------

struct ProgramUniforms {
  // -1 means the program has no active uniform of that name, which is what GL returns. Every
  // setter checks for >= 0 before it writes.
  GLint nbones = -1, bone_c = -1, bone_t = -1, bone_r = -1, envmat = -1;
};

// One state for the whole process. in_use turns true only when all seven programs are built.
// `bound` mirrors the program that GL has current, so that use_program can skip binds that would
// change nothing.
struct ShaderState {
  bool in_use = false;
  std::array<GLhandleARB, 8> programs{};
  std::array<ProgramUniforms, 8> uniforms{};
  std::vector<GLhandleARB> shaders;  // every shader object, for freeing
  int bound = kFixedFunction;
  int switches = 0;
};

ShaderState& shader_state() {
  static ShaderState s;
  return s;
}

// Every entry point that this file calls must be loaded; if any one is missing, the build is
// refused.
bool have_shader_procs(const GlProcs& p) {
  return p.create_shader_object && p.shader_source && p.compile_shader &&
         p.create_program_object && p.attach_object && p.link_program &&
         p.use_program_object && p.delete_object && p.get_object_parameteriv &&
         p.get_info_log && p.get_uniform_location && p.uniform_1i && p.uniform_3fv &&
         p.uniform_matrix_3fv;
}

// Logs the object's info log when it has one; returns the status flag `what`.
bool check_object(GLhandleARB object, GLenum what, const char* label, const char* program) {
  // Logs the info log if there is one, then returns the object's `what` status.
  const GlProcs& p = gl_procs();
  GLint length = 0;
  p.get_object_parameteriv(object, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
  // The reported length counts the terminator, so a length of 1 is an empty log. The buffer is one
  // byte longer and zero-filled, so it is terminated even if the driver writes no terminator.
  if (length > 1) {
    std::vector<GLcharARB> log(static_cast<size_t>(length) + 1, 0);
    GLsizei written = 0;
    p.get_info_log(object, length, &written, log.data());
    if (written > 0 && log[0] != '\0') vant_log("%s for %s:\n%s\n", label, program, log.data());
  }
  GLint status = 0;
  p.get_object_parameteriv(object, what, &status);
  return status != 0;
}

// Returns the shader on success and 0 on failure. A failed shader is not deleted here; it is
// already in s.shaders, and delete_everything frees it.
GLhandleARB compile(GLhandleARB shader, const std::string& source, const char* label,
                    const char* program) {
  const GlProcs& p = gl_procs();
  const GLcharARB* text = source.c_str();
  p.shader_source(shader, 1, &text, nullptr);
  p.compile_shader(shader);
  return check_object(shader, GL_OBJECT_COMPILE_STATUS_ARB, label, program) ? shader : 0;
}

// Unbinds before deleting and zeroes every slot so that no stale handle is reused. Each entry
// point is null-checked, so this can run even when the procs were never loaded. The switch count
// is left as it is.
void delete_everything(ShaderState& s) {
  const GlProcs& p = gl_procs();
  if (p.use_program_object) p.use_program_object(0);
  for (GLhandleARB& prog : s.programs) {
    if (prog != 0 && p.delete_object) p.delete_object(prog);
    prog = 0;
  }
  for (GLhandleARB sh : s.shaders)
    if (p.delete_object) p.delete_object(sh);
  s.shaders.clear();
  s.uniforms = {};
  s.in_use = false;
  s.bound = kFixedFunction;
}

// Shader objects are recorded before any step can fail, and the program is stored before linking,
// so that a failure at any step leaves everything created so far for delete_everything. Programs
// without skinning get -1 for the bone uniforms.
bool build_one(ShaderState& s, int slot) {
  const GlProcs& p = gl_procs();
  const ProgramSource& src = program_sources()[static_cast<size_t>(slot)];
  GLhandleARB vs = p.create_shader_object(GL_VERTEX_SHADER_ARB);
  GLhandleARB fs = p.create_shader_object(GL_FRAGMENT_SHADER_ARB);
  if (vs != 0) s.shaders.push_back(vs);
  if (fs != 0) s.shaders.push_back(fs);
  if (vs == 0 || fs == 0) return false;
  if (compile(vs, src.vertex, "vertex shader status", src.name) == 0) return false;
  if (compile(fs, src.fragment, "fragment shader status", src.name) == 0) return false;
  GLhandleARB prog = p.create_program_object();
  if (prog == 0) return false;
  s.programs[static_cast<size_t>(slot)] = prog;
  p.attach_object(prog, vs);
  p.attach_object(prog, fs);
  p.link_program(prog);
  if (!check_object(prog, GL_OBJECT_LINK_STATUS_ARB, "link status", src.name)) return false;
  ProgramUniforms& u = s.uniforms[static_cast<size_t>(slot)];
  u.nbones = p.get_uniform_location(prog, "nbones");
  u.bone_c = p.get_uniform_location(prog, "bone_c");
  u.bone_t = p.get_uniform_location(prog, "bone_t");
  u.bone_r = p.get_uniform_location(prog, "bone_r");
  u.envmat = p.get_uniform_location(prog, "envmat");
  return true;
}

}  // namespace

// Returns at once when the programs are already built. The build is all or nothing: a failure in
// any slot tears down the slots built before it.
bool build_shader_programs() {
  ShaderState& s = shader_state();
  if (s.in_use) return true;
  const GlCapabilities& caps = gl_capabilities();
  const GlProcs& p = gl_procs();
  if (!caps.fragment_shader || !caps.vertex_shader || !have_shader_procs(p)) return false;
  for (int slot = 1; slot <= kTerrainProgram; ++slot) {
    if (!build_one(s, slot)) {
      delete_everything(s);
      return false;
    }
  }
  // A glUniform call sets the current program, so each program is made current before its samplers
  // are pointed at units 0, 1 and 2. These binds bypass use_program and so are not counted as
  // switches.
  for (int slot = 1; slot <= kTerrainProgram; ++slot) {
    const ProgramSource& src = program_sources()[static_cast<size_t>(slot)];
    p.use_program_object(s.programs[static_cast<size_t>(slot)]);
    for (int unit = 0; unit < 3; ++unit) {
      const char* name = src.samplers[static_cast<size_t>(unit)];
      if (name == nullptr) continue;
      GLint loc = p.get_uniform_location(s.programs[static_cast<size_t>(slot)], name);
      if (loc >= 0) p.uniform_1i(loc, unit);
    }
  }
  // Back to fixed function, with `bound` reset so that use_program's cache matches GL.
  p.use_program_object(0);
  s.bound = kFixedFunction;
  s.in_use = true;
  return true;
}

bool shaders_in_use() { return shader_state().in_use; }

// Slot 0 and slots out of range give an empty string literal.
const char* shader_source(int slot, bool fragment) {
  if (slot < 1 || slot > kTerrainProgram) return "";
  const ProgramSource& src = program_sources()[static_cast<size_t>(slot)];
  return fragment ? src.fragment.c_str() : src.vertex.c_str();
}

// Unlike shader_source, this accepts slot 0 and gives "fixed" for it.
const char* shader_name(int slot) {
  if (slot < 0 || slot > kTerrainProgram) return "";
  return program_sources()[static_cast<size_t>(slot)].name;
}

// Slot 0 binds programs[0], which is never set and so stays 0, which selects fixed function. Only
// real changes of program are counted in `switches`.
void use_program(int slot) {
  ShaderState& s = shader_state();
  if (slot < 0 || slot > kTerrainProgram || slot == s.bound || !s.in_use) return;
  gl_procs().use_program_object(s.programs[static_cast<size_t>(slot)]);
  s.bound = slot;
  ++s.switches;
}

int bound_program() { return shader_state().bound; }
int program_switches() { return shader_state().switches; }
void reset_program_switches() { shader_state().switches = 0; }

// Uniforms go to the current program, so each env program is bound in turn and the one bound
// before is restored afterwards. These binds add to the switch count.
void set_env_matrix(const float m[9]) {
  ShaderState& s = shader_state();
  if (!s.in_use) return;
  const int was = s.bound;
  for (int slot : {kEnvProgram, kNormEnvProgram}) {
    use_program(slot);
    GLint loc = s.uniforms[static_cast<size_t>(slot)].envmat;
    if (loc >= 0) gl_procs().uniform_matrix_3fv(loc, 1, GL_FALSE, m);
  }
  use_program(was);
}

// Writes to whichever program is bound now, so call it after use_program. While fixed function is
// bound, uniforms[0] is all -1 and nothing is written. The count is clamped to 0..kMaxBones (40
// becomes 32). nbones is set even for 0, so that skinning switches off.
void set_bone_uniforms(int count, const float* centres, const float* translations,
                       const float* rotations) {
  ShaderState& s = shader_state();
  if (!s.in_use) return;
  const ProgramUniforms& u = s.uniforms[static_cast<size_t>(s.bound)];
  const GlProcs& p = gl_procs();
  count = std::clamp(count, 0, kMaxBones);
  if (u.nbones >= 0) p.uniform_1i(u.nbones, count);
  if (count <= 0) return;
  if (u.bone_c >= 0 && centres != nullptr) p.uniform_3fv(u.bone_c, count, centres);
  if (u.bone_t >= 0 && translations != nullptr) p.uniform_3fv(u.bone_t, count, translations);
  if (u.bone_r >= 0 && rotations != nullptr)
    p.uniform_matrix_3fv(u.bone_r, count, GL_FALSE, rotations);
}

void free_shader_programs() { delete_everything(shader_state()); }

}  // namespace ks
