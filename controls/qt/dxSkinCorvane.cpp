/*
 * Passes the skin compiled into the program to the shared engine, then selects it under the user
 * skin name.
 */
#include "controls/qt/dxSkinCorvane.h"

#include "controls/qt/LookAndFeel.h"
#include "controls/ProgramResources.h"

void LoadBuiltInSkin(TSkinController& skinController) {
  auto data = FindProgramResource("DXSKINS", "Corvane");
  if (!data) throw ESkinDataError("Resource Corvane not found");
  TSkinEngine::Instance().LoadUserSkin(*data);
  skinController.SetSkinName(kUserSkinName);
}
