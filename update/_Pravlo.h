#pragma once
// The update engine's unit. So far only the hand-over of an unpacked update to the update
// helper program Pravlo, which lies beside Tessaro and installs what the hand-over file
// pravlo.xml in that folder names.
#include <string>

// While pravlo.xml lies in the program folder an update still waits to be installed: starts the
// helper and returns true when it was started (Tessaro then ends at once). The file is neither
// read nor changed here.
bool StartPendingUpdate(const std::string& folder);

// Starts folder + "Pravlo" without arguments, in that folder, in a session of its own and not
// waited for, with SEE_MASK_NOZONECHECKS=1 added to the inherited environment. False when it
// could not be started; nothing is shown.
bool StartUpdateHelper(const std::string& folder);
