#pragma once
// The built-in skin ("Blue"), stored in the program as its resource "Corvane" of type "DXSKINS"
// (controls/skins/ProgramResources.h).
class TSkinController;

// Loads the built-in skin into the user skin and makes it the controller's active skin.
void LoadBuiltInSkin(TSkinController& skinController);
