/*
 * Supplies the password prompt's German and English texts and puts the tunnel's name into them.
 */
#include "src/EnterPassword.h"

TTextTable EnterPasswordTexts() {
  return TTextTable{
      {"Caption", "Passwort eingeben - %s", "Enter password - %s"},
      {"lblTitle", "Passwort eingeben", "Enter password"},
      {"Label8", "Passwort eingeben für Tunnel %s", "Enter password for tunnel %s"},
      {"Label1", "Passwort:", "Password:"},
      {"btnOk", "Ok", "Ok"},
      {"btnCancel", "Abbrechen", "Cancel"},
  };
}

std::string InsertTunnelName(const std::string& text, const std::string& name) {
  std::string out;
  const std::string shown = ShortForBox(name);
  size_t from = 0;
  // The step of 2 is the length of "%s". In "for tunnel %s" at is 11 and from becomes 13, the
  // text's end, so the last append adds nothing.
  for (size_t at; (at = text.find("%s", from)) != std::string::npos; from = at + 2) {
    out.append(text, from, at - from);
    out += shown;
  }
  out.append(text, from, std::string::npos);
  return out;
}
