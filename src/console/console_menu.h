#pragma once
// A pick menu on the door console: the main, sysop and terminal menus are
// built from items with hot keys, shown or replaced by a display file.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vtvr {

class DoorConsole;

// A pick menu on the console: items with a hot key, a label, an access level
// and an id; a title, a prompt and an optional value column. Items above the
// caller's security level are neither shown nor selectable. When a display
// file for the menu exists it is shown instead of the built menu.
class ConsoleMenu {
 public:
  ConsoleMenu() = default;

  // Options bit 0: ANSI display (colours) when the caller has ANSI.
  void MenuInit(DoorConsole& console, std::uint16_t options);
  // As MenuInit; `stem` (a path without extension, DOS-style allowed) names
  // the display file shown in place of the built menu when it exists.
  // False when the menu cannot be built (an empty stem is fine).
  bool MenuInitFile(DoorConsole& console, std::uint16_t options, std::string_view stem);
  void MenuAddItem(std::string_view label, char hotKey, std::int32_t accessLevel, int id);
  // Checks the items: a hot key used twice by usable items sets the
  // console's ExitRequest to 10.
  void MenuLayout();
  void MenuSetTitle(std::string_view title, int style);
  void MenuSetPrompt(std::string_view prompt);
  void MenuSetValueFunc(std::function<std::string(int id)> valueFunc, int width);
  // Shows the menu and waits for the hot key of a usable item (or a key of
  // the console's menu keys): LastKey = the hot key, MenuChoice = its id
  // (0 for a menu key or when ExitRequest ended the wait).
  void MenuRun();
  int MenuChoice() const { return choice_; }
  void MenuDone();

 private:
  struct Item {
    std::string label;
    char hotKey;
    std::int32_t accessLevel;
    int id;
  };
  bool Usable(const Item& item) const;
  void Show();

  DoorConsole* console_ = nullptr;
  std::uint16_t options_ = 0;
  std::string stem_;
  std::string title_;
  std::string prompt_;
  std::function<std::string(int)> valueFunc_;
  int valueWidth_ = 0;
  std::vector<Item> items_;
  int choice_ = 0;
};

}  // namespace vtvr
