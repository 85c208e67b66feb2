// Owning handles for GLib objects.
#pragma once

#include <glib-object.h>

#include <memory>

namespace vornix::platform {

struct GObjectUnref {
  void operator()(gpointer object) const {
    // The null test matters when this serves as a shared_ptr's deleter, which runs even for a null
    // pointer.
    if (object != nullptr) g_object_unref(object);
  }
};

template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
  // Clears the parameter's own copy of the pointer, which is enough here.
  void operator()(GError* error) const { g_clear_error(&error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

}  // namespace vornix::platform
