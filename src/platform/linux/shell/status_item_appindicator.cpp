// The status-bar item as a StatusNotifier item (libayatana-appindicator3).
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "platform/app_dirs.hpp"
#include "platform/linux/shell/gobject_ptr.hpp"
#include "platform/shell.hpp"

namespace vornix::platform {
namespace {

// The indicator takes an icon by file name, so the embedded PNG is placed in the cache folder.
std::expected<std::string, std::string> materialize_icon(std::string_view png) {
  auto cache = app_cache_dir();
  if (!cache) return std::unexpected("no home folder for the status-bar icon");
  std::error_code error;
  std::filesystem::create_directories(*cache, error);
  if (error) return std::unexpected("could not create " + cache->string() + ": " + error.message());
  const auto final_path = *cache / "status-bar-icon.png";
  // The process id keeps two copies that start together from writing into the same staging file.
  const auto staging = *cache / ("status-bar-icon.png." + std::to_string(getpid()) + ".tmp");
  {
    // The stream lives in a block of its own so that the file is closed before the rename below.
    std::ofstream out(staging, std::ios::binary | std::ios::trunc);
    out.write(png.data(), static_cast<std::streamsize>(png.size()));
    if (!out) return std::unexpected("could not write " + staging.string());
  }
  // Both names are in one folder, so the rename swaps the icon in one step: a reader finds the old
  // file or the new one, not a half-written one.
  std::filesystem::rename(staging, final_path, error);
  if (error) return std::unexpected("could not place " + final_path.string() + ": " + error.message());
  return final_path.string();
}

// Keeps alive what the menu needs after create_status_item returns: the indicator, which holds the
// menu, and the function that the items' signal handlers call. Entries are changed by id through
// the map.
class AppIndicatorStatusItem final : public StatusItem {
 public:
  AppIndicatorStatusItem(AppIndicator* indicator, std::map<std::string, GtkWidget*, std::less<>> items,
                         std::unique_ptr<std::function<void(std::string_view)>> on_activate)
      : indicator_(indicator), items_(std::move(items)), on_activate_(std::move(on_activate)) {}

  std::optional<std::string> set_text(std::string_view entry_id, std::string_view text) override {
    GtkWidget* item = find(entry_id);
    if (item == nullptr) return "The status-bar menu has no entry " + std::string(entry_id) + ".";
    gtk_menu_item_set_label(GTK_MENU_ITEM(item), std::string(text).c_str());
    return std::nullopt;
  }

  // A disabled entry stays in the menu, greyed out, and cannot be activated.
  std::optional<std::string> set_enabled(std::string_view entry_id, bool enabled) override {
    GtkWidget* item = find(entry_id);
    if (item == nullptr) return "The status-bar menu has no entry " + std::string(entry_id) + ".";
    gtk_widget_set_sensitive(item, enabled ? TRUE : FALSE);
    return std::nullopt;
  }

 private:
  // Null for an unknown id. The map's std::less<> lets a string_view be looked up without building
  // a string.
  GtkWidget* find(std::string_view id) const {
    const auto found = items_.find(id);
    return found == items_.end() ? nullptr : found->second;
  }

  GObjectPtr<AppIndicator> indicator_;
  // Borrowed pointers: the menu owns the widgets. Separators have no id and are not in here.
  std::map<std::string, GtkWidget*, std::less<>> items_;
  // On the heap because the signal handlers hold the function's raw address, which must stay the
  // same when ownership moves into this object.
  std::unique_ptr<std::function<void(std::string_view)>> on_activate_;
};

}  // namespace

std::expected<std::unique_ptr<StatusItem>, std::string> create_status_item(
    std::string_view icon_png, std::function<void(std::string_view entry_id)> on_activate) {
  // The icon comes first, so a failure here returns before any widget exists.
  auto icon_path = materialize_icon(icon_png);
  if (!icon_path) return std::unexpected(icon_path.error());

  auto handler = std::make_unique<std::function<void(std::string_view)>>(std::move(on_activate));
  GtkWidget* menu = gtk_menu_new();
  std::map<std::string, GtkWidget*, std::less<>> items;
  for (const status_menu::Entry& entry : status_menu::kEntries) {
    GtkWidget* item = nullptr;
    // An entry with an empty id is a separator: it gets no label, handler or place in the map.
    if (entry.id.empty()) {
      item = gtk_separator_menu_item_new();
    } else {
      item = gtk_menu_item_new_with_label(std::string(entry.text).c_str());
      gtk_widget_set_sensitive(item, entry.enabled ? TRUE : FALSE);
      // The item carries its own copy of the id, freed with the item. The handler below is the
      // same for all entries and reads the id to tell which one was chosen.
      g_object_set_data_full(G_OBJECT(item), "vornix-entry-id", g_strdup(std::string(entry.id).c_str()), g_free);
      g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* activated, gpointer data) {
                         const auto* id =
                             static_cast<const char*>(g_object_get_data(G_OBJECT(activated), "vornix-entry-id"));
                         (*static_cast<std::function<void(std::string_view)>*>(data))(id != nullptr ? id : "");
                       }),
                       handler.get());
      items.emplace(std::string(entry.id), item);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  // GTK 3 widgets start hidden, and a hidden item would be missing from the menu.
  gtk_widget_show_all(menu);

  AppIndicator* indicator = app_indicator_new(std::string(status_menu::kItemId).c_str(), icon_path->c_str(),
                                              APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (indicator == nullptr) return std::unexpected("could not create the status-bar item");
  app_indicator_set_title(indicator, std::string(status_menu::kTooltip).c_str());
  // A new indicator is passive, which keeps it out of the bar until this call.
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  // Moving the unique_ptr leaves the function where it is, so the address given to the signals
  // above stays valid.
  return std::make_unique<AppIndicatorStatusItem>(indicator, std::move(items), std::move(handler));
}

}  // namespace vornix::platform
