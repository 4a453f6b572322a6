/*
 * Looks up the built-in skin among the program's resources, loads it as the user skin, then
 * selects it by name.
 */
#include "controls/dxSkinCorvane.h"

#include "controls/LookAndFeel.h"
#include "controls/skins/ProgramResources.h"

void LoadBuiltInSkin(TSkinController& skinController) {
  auto data = FindProgramResource("DXSKINS", "Corvane");
  if (!data) throw ESkinDataError("Resource Corvane not found");
  TSkinEngine::Instance().LoadUserSkin(*data);
  skinController.SetSkinName(kUserSkinName);
}
