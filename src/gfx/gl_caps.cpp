/*
 * Asks the current GL context once for its identification strings, version and the extensions the
 * renderer cares about, and fetches every extension entry point by name through the platform's
 * lookup. Both records live in one function-local static, which gl_capabilities and gl_procs hand
 * out by reference. discover_gl_capabilities must run with a context current and before anything
 * reads those references; until then they hold the defaults: "NULL" strings, one texture unit and
 * null pointers. Calling it again replaces both records wholesale.
 */
#include "gfx/gl_caps.h"

#include <cstdio>
#include <cstring>

#include "platform/vant.h"
#include "platform/vant_window.h"

namespace ks {

namespace {

struct GlCapsState {
  GlCapabilities caps;
  GlProcs procs;
};

GlCapsState& caps_state() {
  static GlCapsState s;
  return s;
}

// glGetString gives null without a current context or on error; "NULL" is stored instead so each
// text field holds printable text.
std::string gl_string(GLenum what) {
  const GLubyte* s = glGetString(what);
  return s != nullptr ? std::string(reinterpret_cast<const char*>(s)) : std::string("NULL");
}

// Casts the untyped address from the lookup to the exact pointer type of the field being filled,
// so each line below names only the field and the exported symbol.
template <typename Fn>
void fetch(Fn& fn, const char* name) {
  fn = reinterpret_cast<Fn>(vant_gl_proc_address(name));
}

void fetch_procs(GlProcs& p) {
  fetch(p.active_texture, "glActiveTextureARB");
  fetch(p.client_active_texture, "glClientActiveTextureARB");
  fetch(p.multi_tex_coord_2f, "glMultiTexCoord2fARB");
  fetch(p.multi_tex_coord_3f, "glMultiTexCoord3fARB");
  fetch(p.multi_tex_coord_4f, "glMultiTexCoord4fARB");
  fetch(p.multi_tex_coord_2fv, "glMultiTexCoord2fvARB");
  fetch(p.multi_tex_coord_3fv, "glMultiTexCoord3fvARB");
  fetch(p.multi_tex_coord_4fv, "glMultiTexCoord4fvARB");

  fetch(p.is_renderbuffer, "glIsRenderbufferEXT");
  fetch(p.bind_renderbuffer, "glBindRenderbufferEXT");
  fetch(p.delete_renderbuffers, "glDeleteRenderbuffersEXT");
  fetch(p.gen_renderbuffers, "glGenRenderbuffersEXT");
  fetch(p.renderbuffer_storage, "glRenderbufferStorageEXT");
  fetch(p.get_renderbuffer_parameteriv, "glGetRenderbufferParameterivEXT");
  fetch(p.is_framebuffer, "glIsFramebufferEXT");
  fetch(p.bind_framebuffer, "glBindFramebufferEXT");
  fetch(p.delete_framebuffers, "glDeleteFramebuffersEXT");
  fetch(p.gen_framebuffers, "glGenFramebuffersEXT");
  fetch(p.check_framebuffer_status, "glCheckFramebufferStatusEXT");
  fetch(p.framebuffer_texture_2d, "glFramebufferTexture2DEXT");
  fetch(p.framebuffer_renderbuffer, "glFramebufferRenderbufferEXT");
  fetch(p.get_framebuffer_attachment_parameteriv, "glGetFramebufferAttachmentParameterivEXT");
  fetch(p.generate_mipmap, "glGenerateMipmapEXT");

  fetch(p.create_shader_object, "glCreateShaderObjectARB");
  fetch(p.shader_source, "glShaderSourceARB");
  fetch(p.compile_shader, "glCompileShaderARB");
  fetch(p.create_program_object, "glCreateProgramObjectARB");
  fetch(p.attach_object, "glAttachObjectARB");
  fetch(p.detach_object, "glDetachObjectARB");
  fetch(p.link_program, "glLinkProgramARB");
  fetch(p.use_program_object, "glUseProgramObjectARB");
  fetch(p.delete_object, "glDeleteObjectARB");
  fetch(p.get_object_parameteriv, "glGetObjectParameterivARB");
  fetch(p.get_info_log, "glGetInfoLogARB");
  fetch(p.get_handle, "glGetHandleARB");
  fetch(p.get_uniform_location, "glGetUniformLocationARB");
  fetch(p.get_uniformfv, "glGetUniformfvARB");
  fetch(p.get_uniformiv, "glGetUniformivARB");
  fetch(p.uniform_1i, "glUniform1iARB");
  fetch(p.uniform_1f, "glUniform1fARB");
  fetch(p.uniform_3fv, "glUniform3fvARB");
  fetch(p.uniform_4fv, "glUniform4fvARB");
  fetch(p.uniform_matrix_3fv, "glUniformMatrix3fvARB");
  fetch(p.uniform_matrix_4fv, "glUniformMatrix4fvARB");
  fetch(p.bind_attrib_location, "glBindAttribLocationARB");
  fetch(p.get_attrib_location, "glGetAttribLocationARB");
  fetch(p.vertex_attrib_pointer, "glVertexAttribPointerARB");
  fetch(p.enable_vertex_attrib_array, "glEnableVertexAttribArrayARB");
  fetch(p.disable_vertex_attrib_array, "glDisableVertexAttribArrayARB");
}

}  // namespace

// Only whole names count: strstr can hit the front of a longer name, so a hit must start the list
// or follow a space, and end at a space or the terminator. Looking for "GL_ARB_shader" in
// "GL_ARB_shader_objects GL_ARB_shader" rejects the first hit (followed by '_') and accepts the
// second. Restarting at p + 1 finds overlapping hits. Null inputs and an empty name give false.
bool has_extension(const char* extensions, const char* name) {
  if (extensions == nullptr || name == nullptr || *name == '\0') return false;
  const size_t len = std::strlen(name);
  for (const char* p = std::strstr(extensions, name); p != nullptr;
       p = std::strstr(p + 1, name)) {
    const bool starts = p == extensions || p[-1] == ' ';
    const bool ends = p[len] == ' ' || p[len] == '\0';
    if (starts && ends) return true;
  }
  return false;
}

// Both outputs are zeroed first, so what sscanf cannot read stays 0: "2.1.0 vendor" gives 2 and 1,
// "2" alone gives 2 and 0, and null or text without a leading number gives 0 and 0.
void parse_gl_version(const char* version, int& major, int& minor) {
  major = 0;
  minor = 0;
  if (version != nullptr) std::sscanf(version, "%d.%d", &major, &minor);
}

// The record is built in a local and assigned in one step, so a second discovery does not mix
// fields from two contexts.
void discover_gl_capabilities() {
  GlCapsState& s = caps_state();
  GlCapabilities c;
  c.vendor = gl_string(GL_VENDOR);
  c.renderer = gl_string(GL_RENDERER);
  c.version = gl_string(GL_VERSION);
  c.extensions = gl_string(GL_EXTENSIONS);
  parse_gl_version(c.version.c_str(), c.major, c.minor);
  const char* ext = c.extensions.c_str();
  c.generate_mipmap = has_extension(ext, "GL_SGIS_generate_mipmap");
  c.framebuffer_object = has_extension(ext, "GL_EXT_framebuffer_object");
  c.multitexture = has_extension(ext, "GL_ARB_multitexture");
  c.fragment_shader = has_extension(ext, "GL_ARB_fragment_shader");
  c.vertex_shader = has_extension(ext, "GL_ARB_vertex_shader");
  // Compression counts only from GL 2 on, even where an older driver lists the extension.
  c.texture_compression = c.major >= 2 && has_extension(ext, "GL_ARB_texture_compression");
  if (c.multitexture) {
    GLint units = 1;
    // units starts at 1, so if the query writes nothing the count stays at one unit.
    glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
    c.texture_units = units;
    vant_log("%d texture units\n", c.texture_units);
  }
  s.caps = c;
  // The pointers are cleared and then fetched whether or not the matching extension was listed;
  // callers test the pointer or the capability flag before calling.
  s.procs = GlProcs{};
  fetch_procs(s.procs);
}

const GlCapabilities& gl_capabilities() { return caps_state().caps; }
const GlProcs& gl_procs() { return caps_state().procs; }

}  // namespace ks
