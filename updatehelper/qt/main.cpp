// Pravlo: installs the update that Tessaro handed over in pravlo.xml beside this program, then
// starts Tessaro again. Without that file, or while another Pravlo works on this installation, it
// ends at once.
#include <sys/stat.h>

#include <QApplication>

#include "Tools/_SystemFunctions.h"
#include "controls/QeltDialogsQt.h"
#include "controls/_SkinHook.h"
#include "platform/ProgramFile.h"
#include "platform/Signals.h"
#include "updatehelper/HandOverPaths.h"
#include "updatehelper/qt/_frmPravlo.h"

int main(int argc, char** argv) {
  // A write beyond the file-size limit is a copy error the user is shown, not Pravlo's end.
  platform::IgnoreFileSizeLimitSignal();
  // The copy holds each folder of the update open until every file is in place.
  platform::RaiseDescriptorLimit();
  const std::string own = platform::ProgramFolder();
  // A Pravlo already at work on this installation installs the update and starts Tessaro
  // itself. The hand-over file is looked for only under the claim: the one before may have
  // just finished with it.
  const auto claim = ClaimInstallation(own);
  struct stat st {};
  if (!claim || stat((own + "pravlo.xml").c_str(), &st) != 0) return 0;

  QApplication app(argc, argv);
  QCoreApplication::setApplicationName("Pravlo");
  QeltDialogs::InstallQtDialogs();
  InstallSkinHook();
  updatehelper::TfrmPravlo form(own, GetTempDir());
  QObject::connect(&form, &updatehelper::TfrmPravlo::Finished, &app, &QApplication::quit, Qt::QueuedConnection);
  form.show();
  return app.exec();
}
