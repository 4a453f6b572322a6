#pragma once
// The toolkit side of QeltDialogs: message boxes and text prompts as QMessageBox and
// QInputDialog (or the framework's own forms while the standard dialogs are switched off),
// window handles as QWidget pointers. A Qt program installs it once at start.
#include <memory>
#include <string>

#include "Tools/QeltDialogs.h"

class QMessageBox;
class QWidget;

namespace QeltDialogs {

void InstallQtDialogs();

// The box a message shows, not yet shown: icon and title of the type, one button per kind
// in the kinds' order, the text as plain text.
std::unique_ptr<QMessageBox> CreateMessageBox(const std::string& Msg, TMsgDlgType DlgType,
                                              TMsgDlgButtons Buttons, QWidget* Parent = nullptr);
// The modal result of the button that closed the box; mrCancel when none did.
int ModalResultOf(const QMessageBox& Box);

// Centres a widget over another one (the active window when null).
void CenterFormOnWindow(QWidget* Form, QWidget* Window);

}  // namespace QeltDialogs
