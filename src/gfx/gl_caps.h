// What the GL driver offers: version, the five extensions the renderer uses, texture units,
// and their entry points fetched through the platform's procedure lookup.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <string>

namespace ks {

struct GlCapabilities {
  std::string vendor = "NULL", renderer = "NULL", version = "NULL", extensions = "NULL";
  int major = 0, minor = 0;
  bool generate_mipmap = false;      // GL_SGIS_generate_mipmap
  bool framebuffer_object = false;   // GL_EXT_framebuffer_object
  bool multitexture = false;         // GL_ARB_multitexture
  bool fragment_shader = false;      // GL_ARB_fragment_shader
  bool vertex_shader = false;        // GL_ARB_vertex_shader
  bool texture_compression = false;  // GL_ARB_texture_compression, used from GL 2 on
  int texture_units = 1;
};

// Entry points of the extensions, fetched whether or not the extension is listed (nullptr
// where the driver has none). The shader extensions come with GL_ARB_shader_objects' calls.
struct GlProcs {
  // GL_ARB_multitexture
  PFNGLACTIVETEXTUREARBPROC active_texture = nullptr;
  PFNGLCLIENTACTIVETEXTUREARBPROC client_active_texture = nullptr;
  PFNGLMULTITEXCOORD2FARBPROC multi_tex_coord_2f = nullptr;
  PFNGLMULTITEXCOORD3FARBPROC multi_tex_coord_3f = nullptr;
  PFNGLMULTITEXCOORD4FARBPROC multi_tex_coord_4f = nullptr;
  PFNGLMULTITEXCOORD2FVARBPROC multi_tex_coord_2fv = nullptr;
  PFNGLMULTITEXCOORD3FVARBPROC multi_tex_coord_3fv = nullptr;
  PFNGLMULTITEXCOORD4FVARBPROC multi_tex_coord_4fv = nullptr;
  // GL_EXT_framebuffer_object
  PFNGLISRENDERBUFFEREXTPROC is_renderbuffer = nullptr;
  PFNGLBINDRENDERBUFFEREXTPROC bind_renderbuffer = nullptr;
  PFNGLDELETERENDERBUFFERSEXTPROC delete_renderbuffers = nullptr;
  PFNGLGENRENDERBUFFERSEXTPROC gen_renderbuffers = nullptr;
  PFNGLRENDERBUFFERSTORAGEEXTPROC renderbuffer_storage = nullptr;
  PFNGLGETRENDERBUFFERPARAMETERIVEXTPROC get_renderbuffer_parameteriv = nullptr;
  PFNGLISFRAMEBUFFEREXTPROC is_framebuffer = nullptr;
  PFNGLBINDFRAMEBUFFEREXTPROC bind_framebuffer = nullptr;
  PFNGLDELETEFRAMEBUFFERSEXTPROC delete_framebuffers = nullptr;
  PFNGLGENFRAMEBUFFERSEXTPROC gen_framebuffers = nullptr;
  PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC check_framebuffer_status = nullptr;
  PFNGLFRAMEBUFFERTEXTURE2DEXTPROC framebuffer_texture_2d = nullptr;
  PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC framebuffer_renderbuffer = nullptr;
  PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVEXTPROC get_framebuffer_attachment_parameteriv =
      nullptr;
  PFNGLGENERATEMIPMAPEXTPROC generate_mipmap = nullptr;
  // GL_ARB_vertex_shader and GL_ARB_fragment_shader (shader objects)
  PFNGLCREATESHADEROBJECTARBPROC create_shader_object = nullptr;
  PFNGLSHADERSOURCEARBPROC shader_source = nullptr;
  PFNGLCOMPILESHADERARBPROC compile_shader = nullptr;
  PFNGLCREATEPROGRAMOBJECTARBPROC create_program_object = nullptr;
  PFNGLATTACHOBJECTARBPROC attach_object = nullptr;
  PFNGLDETACHOBJECTARBPROC detach_object = nullptr;
  PFNGLLINKPROGRAMARBPROC link_program = nullptr;
  PFNGLUSEPROGRAMOBJECTARBPROC use_program_object = nullptr;
  PFNGLDELETEOBJECTARBPROC delete_object = nullptr;
  PFNGLGETOBJECTPARAMETERIVARBPROC get_object_parameteriv = nullptr;
  PFNGLGETINFOLOGARBPROC get_info_log = nullptr;
  PFNGLGETHANDLEARBPROC get_handle = nullptr;
  PFNGLGETUNIFORMLOCATIONARBPROC get_uniform_location = nullptr;
  PFNGLGETUNIFORMFVARBPROC get_uniformfv = nullptr;
  PFNGLGETUNIFORMIVARBPROC get_uniformiv = nullptr;
  PFNGLUNIFORM1IARBPROC uniform_1i = nullptr;
  PFNGLUNIFORM1FARBPROC uniform_1f = nullptr;
  PFNGLUNIFORM3FVARBPROC uniform_3fv = nullptr;
  PFNGLUNIFORM4FVARBPROC uniform_4fv = nullptr;
  PFNGLUNIFORMMATRIX3FVARBPROC uniform_matrix_3fv = nullptr;
  PFNGLUNIFORMMATRIX4FVARBPROC uniform_matrix_4fv = nullptr;
  PFNGLBINDATTRIBLOCATIONARBPROC bind_attrib_location = nullptr;
  PFNGLGETATTRIBLOCATIONARBPROC get_attrib_location = nullptr;
  PFNGLVERTEXATTRIBPOINTERARBPROC vertex_attrib_pointer = nullptr;
  PFNGLENABLEVERTEXATTRIBARRAYARBPROC enable_vertex_attrib_array = nullptr;
  PFNGLDISABLEVERTEXATTRIBARRAYARBPROC disable_vertex_attrib_array = nullptr;
};

// After the context exists. Logs "%d texture units\n" with GL_ARB_multitexture.
void discover_gl_capabilities();
const GlCapabilities& gl_capabilities();
const GlProcs& gl_procs();
// A whole word of the space-separated extension list.
bool has_extension(const char* extensions, const char* name);
// Major and minor version from a GL_VERSION text, read with "%d.%d" (what does not parse
// stays 0).
void parse_gl_version(const char* version, int& major, int& minor);

}  // namespace ks
