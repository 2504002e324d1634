/*
 * Builds a menu of hot-key items, shows it on the door console and turns a key into an item's id.
 * MenuInit or MenuInitFile comes first, as it clears the items, texts and value function; then the
 * items are added, MenuLayout checks them and MenuRun shows the menu and waits. The caller's
 * security level is looked up anew at each of these checks. The console is kept by pointer and
 * must outlive its use here.
 */
#include "console/console_menu.h"

#include "console/door_console.h"
#include "host/door_info.h"
#include "platform/text.h"

namespace vtvr {

void ConsoleMenu::MenuInit(DoorConsole& console, std::uint16_t options) {
  console_ = &console;
  options_ = options;
  stem_.clear();
  title_.clear();
  prompt_.clear();
  valueFunc_ = nullptr;
  valueWidth_ = 0;
  items_.clear();
  choice_ = 0;
}

bool ConsoleMenu::MenuInitFile(DoorConsole& console, std::uint16_t options, std::string_view stem) {
  MenuInit(console, options);
  stem_ = std::string(stem);
  return true;
}

void ConsoleMenu::MenuAddItem(std::string_view label, char hotKey, std::int32_t accessLevel, int id) {
  items_.push_back(Item{std::string(label), hotKey, accessLevel, id});
}

// An item at exactly the caller's level is usable. Without a console or door information no item
// is.
bool ConsoleMenu::Usable(const Item& item) const {
  return console_ != nullptr && console_->Door() != nullptr &&
         item.accessLevel <= console_->Door()->SecurityLevel;
}

// Letter case is ignored, so 'a' and 'A' clash, but an item hidden from this caller may share a
// key with a visible one. The ExitRequest set here makes ReadKey in MenuRun return 0 at once.
void ConsoleMenu::MenuLayout() {
  if (console_ == nullptr) return;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (!Usable(items_[i])) continue;
    for (std::size_t j = i + 1; j < items_.size(); ++j) {
      if (Usable(items_[j]) && AsciiUpper(items_[j].hotKey) == AsciiUpper(items_[i].hotKey)) {
        console_->ExitRequest = DoorConsole::kExitDuplicateHotKey;
        return;
      }
    }
  }
}

void ConsoleMenu::MenuSetTitle(std::string_view title, int style) {
  (void)style;
  title_ = std::string(title);
}

void ConsoleMenu::MenuSetPrompt(std::string_view prompt) { prompt_ = std::string(prompt); }

void ConsoleMenu::MenuSetValueFunc(std::function<std::string(int id)> valueFunc, int width) {
  valueFunc_ = std::move(valueFunc);
  valueWidth_ = width;
}

void ConsoleMenu::Show() {
  DoorConsole& c = *console_;
  if (!stem_.empty()) {
    std::uint8_t missing = 0;
    std::string_view stem(stem_);
    std::size_t slash = stem.find_last_of("\\/");
    // The separator stays with the directory: "menus/main" splits into "menus/" and "main".
    std::string_view dir = slash == std::string_view::npos ? std::string_view() : stem.substr(0, slash + 1);
    std::string_view name = slash == std::string_view::npos ? stem : stem.substr(slash + 1);
    c.ShowFile(dir, name, missing, "");
    // The file replaces title and items only; MenuRun still writes the prompt after it.
    if (missing == 0) return;
  }
  const bool colour = (options_ & 1) != 0 && c.Door() != nullptr && c.Door()->Ansi;
  c.WriteLine("");
  if (!title_.empty()) {
    c.WriteLine(colour ? "\x1b[1;37m" + title_ + "\x1b[0m" : title_);
    c.WriteLine("");
  }
  for (const Item& item : items_) {
    if (!Usable(item)) continue;
    std::string line = "  ";
    if (colour) line += "\x1b[1;33m";
    line += '<';
    line += item.hotKey;
    line += "> ";
    if (colour) line += "\x1b[0;36m";
    line += item.label;
    if (valueFunc_) {
      std::string value = valueFunc_(item.id);
      if (value.size() > 80) value.resize(80);
      if (!value.empty()) line += (colour ? "\x1b[1;32m" : "") + value;
    }
    if (colour) line += "\x1b[0m";
    c.WriteLine(line);
  }
  c.WriteLine("");
}

void ConsoleMenu::MenuRun() {
  choice_ = 0;
  if (console_ == nullptr) return;
  DoorConsole& c = *console_;
  Show();
  std::string keys;
  for (const Item& item : items_) {
    if (Usable(item)) keys += item.hotKey;
  }
  c.Write(prompt_.empty() ? std::string("Choice: ") : prompt_ + " ");
  for (;;) {
    char key = c.ReadKey();
    // ReadKey gives 0 only when the session is ending, so choice_ stays 0.
    if (key == 0) {
      c.LastKey = 0;
      c.WriteLine("");
      return;
    }
    // Items go before the console's menu keys and win a shared key. LastKey gets the item's own
    // spelling: typing 'q' for item 'Q' stores 'Q'.
    for (const Item& item : items_) {
      if (Usable(item) && AsciiUpper(item.hotKey) == AsciiUpper(key)) {
        c.LastKey = item.hotKey;
        choice_ = item.id;
        c.WriteLine(std::string(1, item.hotKey));
        return;
      }
    }
    // A menu key leaves choice_ at 0, so LastKey tells which it was. A key that matches nothing is
    // not echoed and the wait goes on.
    for (char k : c.MenuKeys()) {
      if (AsciiUpper(k) == AsciiUpper(key)) {
        c.LastKey = k;
        c.WriteLine(std::string(1, k));
        return;
      }
    }
  }
}

// Resets the choice as well, so MenuChoice has to be read before this.
void ConsoleMenu::MenuDone() {
  items_.clear();
  choice_ = 0;
}

}  // namespace vtvr
