/*
 * Walks the wizard through its pages and turns the reports of the update engine into one view
 * record, which a derived window draws whenever Refresh is called. A page step first shows the new
 * page and then calls OnStep, so the engine's work starts from inside the step; the engine answers
 * through the progress, module and finish operations. The finish state and, for an error, its text
 * must be set before the finish page is entered, because the final text is composed at that
 * moment. Texts are looked up in the current language when they are put into the view, so those
 * already there keep their old language until they are composed again.
 */
#include "update/_PravloWizard.h"

#include <cmath>
#include <stdexcept>

#include "platform/Exception.h"

namespace {

// The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
// again. `from` must not be empty: an empty text is found at every position and the loop would not
// end.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
    text.replace(pos, from.size(), to);
  return text;
}

}  // namespace

// Each row holds the key, the German and the English text. A %s is filled in by the code that
// shows the text, so both languages of a row need the same placeholders as long as their text is
// not empty.
TPravloWizard::TPravloWizard()
    : texts_({
          {"Caption", "Pravlo", "Pravlo"},
          {"lblTitle", "Pravlo für", "Pravlo for"},
          {"lblWelcome", "Willkommen beim Pravlo für %s", "Welcome to the Pravlo for %s"},
          {"lblText",
           "Dieser Assistent sucht nach Programmaktualisierungen für %s.\nSie müssen mit dem Internet verbunden sein, "
           "damit dieser Assistent ausgeführt werden kann.\n\nFalls neue Programmteile für %s zur Verfügung stehen, "
           "werden diese automatisch heruntergeladen.\n\nNach dem erfolgreichen Abschliessen des Updates wird %s "
           "automatisch neu gestartet.",
           "This wizard search program updates for %s.\nYou must be connected to the internet.\n\nIf newer program "
           "updates for %s are available, you can choose if you want install them.\n\n%s will automatically "
           "restart, after successful downloading the updates."},
          {"lblConnectingTo", "Verbinde mit %s...", "Connecting to %s..."},
          {"Label3", "Programmaktualisierungen werden gesucht...", "Searching for updates..."},
          {"Label5",
           "Die Dateien werden heruntergeladen. Dieser Vorgang kann je nach Verbindungsgeschwindigkeit einige "
           "Minuten in Anspruch nehmen.",
           "Downloading files. This process can take several minutes."},
          {"Label10", "Download Status:", "Download State:"},
          {"Label6", "Download Status:", ""},
          {"Label11", "Der Download wird vorbereitet...", "Preparing download..."},
          {"Label4", "Dekompressions Status:", "Decompression Status:"},
          {"Label12", "Vollständig:", "Complete:"},
          {"Label7", "Total Grösse:", "Total size:"},
          {"Label8", "Heruntergeladen:", "Downloaded:"},
          {"Label9", "Vollständig:", "Finished:"},
          {"Label13", "Geschwindigkeit:", "Speed:"},
          {"Label14", "Geschätzte Dauer:", "Estimated time left:"},
          {"tabModules", "Module", "Modules"},
          {"tabUpdatedModules", "Neue Updates", "New Updates"},
          {"colName", "Name", ""},
          {"colInstalled", "Installiert", ""},
          {"colNew", "Neu", ""},
          {"colRelease", "Aktueller Release", ""},
          {"colNewRelease", "Neuer Release", ""},
          {"btnClose", "Beenden", "Close"},
          {"btnNext", "Weiter >", "Next >"},
          {"btnProxySettings", "Proxy Einstellungen", "Proxy settings"},
          {"btnShowDetails", "Details", ""},
          {"btnAbort", "Abbrechen", "Cancel"},
          {"lblFinished", "Das Pravlo ist abgeschlossen. Klicken Sie auf Beenden um %s neuzustarten.",
           "The Pravlo has finished. Click Finish to restart %s."},
          {"sFinishSuccess",
           "Der Download ist abgeschlossen. Klicken Sie auf Beenden um %s zu schliessen und die neuen Dateien zu "
           "kopieren..",
           "The Pravlo has finished. Click Finish to restart %s."},
          {"sFinishAbort", "Das Pravlo wurde abgebrochen. Klicken Sie auf Beenden um das Pravlo zu schliessen.",
           "The Pravlo has cancel. Click Finish to close the Pravlo."},
          {"sFinishError",
           "Während des Pravlos ist ein Fehler aufgetreten. Überprüfen Sie Ihre Internet Verbindung und "
           "kontaktieren Sie gegebenenfalls den Hersteller.\n\n\nAufgetretener Fehler:\n\n%s",
           "In the Pravlo occured an error. Check your internet connection.\n\n\nError:\n\n%s"},
          {"IDS_NOSERVER",
           "Es ist kein Update-Server eingestellt, daher kann nicht nach Updates gesucht werden.\n\nTragen Sie die "
           "Adresse des Update-Servers als UpdateServer im Abschnitt [Global] der Datei %s.ini neben dem Programm "
           "ein.",
           "No update server is set, so no updates can be searched for.\n\nEnter the address of the update server "
           "as UpdateServer in section [Global] of the file %s.ini beside the program."},
          {"IDS_SKIPPED",
           "Diese Einträge des Updates sind keine Dateien oder Ordner oder führen aus seinem Ordner und werden nicht "
           "installiert:%s",
           "These entries of the update are no files or folders, or lead out of its folder, and are not "
           "installed:%s"},
          {"IDS_SKIPPEDMORE", "und %s weitere", "and %s more"},
          {"IDS_NoUpdates", "Das Pravlo ist abgeschlossen. Es sind keine neueren Programmteile verfügbar.",
           "The Pravlo has finished. No new updates are available."},
          {"sReallyCancel", "Wollen Sie wirklich abbrechen?", "Do you really want to cancel?"},
          {"sCancel", "Abbrechen", "Cancel"},
          {"sClose", "Beenden", "Close"},
          {"IDS_ADMRREQ",
           "Keine Schreibrechte im Installations-Verzeichniss!\nBitte starten Sie das Programm als Administrator um "
           "die Updates zu installieren.",
           "No write access to installtion directory!\nPlease start the application as Administrator to install the "
           "updates."},
      }) {
  // Set in the body because view_ is declared, and so constructed, before texts_.
  view_.CloseCaption = Text("sCancel");
}

void TPravloWizard::SetServerName(const std::string& name) { serverName_ = ReplaceAll(name, "http://", ""); }

// The caption of the close button is already in the view, so UpdateButtons has to fetch it again
// in the new language.
void TPravloWizard::SetLanguage(const std::string& name) {
  if (name == "German") texts_.SetLanguage(TLanguageDispatcher::German);
  else if (name == "English") texts_.SetLanguage(TLanguageDispatcher::English);
  UpdateButtons();
}

std::string TPravloWizard::LanguageName() const {
  return texts_.Language() == TLanguageDispatcher::English ? "English" : "German";
}

// While idle_ is false, CloseQuery refuses to close the window, however the closing was asked for.
// EndBusy must follow, also after a failure, or the window stays open.
void TPravloWizard::BeginBusy() {
  idle_ = false;
  view_.NextEnabled = false;
  view_.CloseEnabled = false;
  Refresh();
}

// UpdateButtons runs last, since it takes Next away again on the finish page and does the one
// Refresh.
void TPravloWizard::EndBusy() {
  idle_ = true;
  view_.NextEnabled = true;
  view_.CloseEnabled = true;
  UpdateButtons();
}

// Both values follow from the page alone: before the finish page Next is on and the other button
// cancels, on it Next is off and the button closes.
void TPravloWizard::UpdateButtons() {
  view_.NextEnabled = view_.Page != tabFinished;
  view_.CloseCaption = Text(view_.NextEnabled ? "sCancel" : "sClose");
  Refresh();
}

// The finish page is final; no step leads off it. Elsewhere the target is clamped to the page
// range, so a step back from the welcome page stays there.
void TPravloWizard::ChangePage(int step) {
  if (view_.Page == tabFinished) return;
  view_.Page = std::clamp(view_.Page + step, static_cast<int>(tabWelcome), static_cast<int>(tabFinished));
  view_.ProxyVisible = view_.Page == tabWelcome;
  // Shows the new page before EnterPage, as the OnStep handler may work for a long time before it
  // returns.
  Refresh();
  // The handler may itself move on, for example by GoToFinish. UpdateButtons therefore comes
  // afterwards and reads the page that is current by then.
  EnterPage();
  UpdateButtons();
}

// The step number is the page number less one: page 1 reports step 0, page 3 step 2. Step 3 is not
// a page but the closing, reported by CloseClick.
void TPravloWizard::EnterPage() {
  switch (view_.Page) {
    case tabSearchingUpdates:
      if (OnStep) OnStep(0);
      break;
    case tabShowUpdates:
      if (OnStep) OnStep(1);
      break;
    case tabDownloadFiles:
      if (OnStep) OnStep(2);
      ShowDownloadPanel(0);
      break;
    case tabFinished:
      FinishText();
      break;
    default:
      break;
  }
}

// Jumps to the finish page from any page without an OnStep call. Next and the close caption are
// left to the UpdateButtons call of the surrounding ChangePage or of EndBusy.
void TPravloWizard::GoToFinish() {
  view_.Page = tabFinished;
  view_.ProxyVisible = false;
  FinishText();
}

// Needs a finish state from 1 to 4. With fsNone, which Show sets, it raises before Close is
// enabled.
void TPravloWizard::FinishText() {
  view_.ShapeVisible = false;
  switch (finishState_) {
    case fsSuccess:
      view_.Finished = FormatText(Text("sFinishSuccess"), {productName_});
      if (!skipped_.empty()) view_.Finished += "\n\n" + FormatText(Text("IDS_SKIPPED"), {SkippedList()});
      break;
    case fsAborted:
      view_.Finished = Text("sFinishAbort");
      view_.ShapeVisible = true;
      break;
    case fsError:
      // No connection was tried, so the text of a failed connection would mislead.
      view_.Finished = noUpdateServer_ ? errorText_ : FormatText(Text("sFinishError"), {errorText_});
      view_.ShapeVisible = true;
      break;
    case fsNoUpdates:
      view_.Finished = Text("IDS_NoUpdates");
      break;
    default:
      throw platform::Exception("Finish state not set!!");
  }
  // Enables the button even in the busy state; whether the window may really close is still
  // decided by idle_.
  view_.CloseEnabled = true;
  Refresh();
}

// The flag must be set before GoToFinish, because FinishText reads it to show this text without
// the connection advice around it.
void TPravloWizard::ShowNoUpdateServer() {
  noUpdateServer_ = true;
  errorText_ = FormatText(Text("IDS_NOSERVER"), {productName_});
  finishState_ = fsError;
  GoToFinish();
}

// Each name brings its own leading line break, as the text it is put into ends in a colon. With 13
// entries the list has ten names and a last line for 3 more; with exactly ten that line is
// missing.
std::string TPravloWizard::SkippedList() const {
  // A few names tell what happened; thousands would only fill the page.
  constexpr size_t kShown = 10;
  std::string list;
  for (size_t i = 0; i < skipped_.size() && i < kShown; ++i) list += "\n" + skipped_[i];
  if (skipped_.size() > kShown) list += "\n" + FormatText(Text("IDS_SKIPPEDMORE"), {std::to_string(skipped_.size() - kShown)});
  return list;
}

// Pumping the messages lets the window repaint and take clicks between two reports, so a button
// handler can run inside this call.
void TPravloWizard::SetSearchProgress(int percent) {
  view_.SearchProgress = percent;
  Refresh();
  ProcessMessages();
}

void TPravloWizard::ShowSearchActivity(bool on) {
  view_.SearchActivity = on;
  Refresh();
}

void TPravloWizard::ShowDownloadPanel(int kind) {
  view_.DownloadPanel = kind;
  Refresh();
}

// Ignored unless the download was switched active. The figures of an earlier download are reset
// and the clock of speed_ is started, on which the speed and remaining time in DownloadProgress
// rest.
void TPravloWizard::DownloadBegin(std::int32_t total) {
  if (!downloadActive_) return;
  view_.DownloadPanel = 1;
  view_.TotalSize = speed_.SizeText(total);
  view_.SizeDownloaded = "0";
  view_.Percent = "0 %";
  view_.Speed.clear();
  view_.EstimatedTime.clear();
  view_.DownloadPosition = 0;
  view_.DownloadMaximum = total;
  speed_.Start();
  Refresh();
  ProcessMessages();
}

void TPravloWizard::DownloadProgress(std::int32_t done) {
  if (!downloadActive_) return;
  view_.SizeDownloaded = speed_.SizeText(done);
  view_.DownloadPosition = done;
  // A total of 0 keeps "0 %" and avoids the division. Rounding goes up: 1 of 1000 bytes shows 1 %,
  // and 999 of 1000 already 100 %. The factor 100.0 makes it a floating-point calculation, which
  // cannot overflow the 32-bit count.
  if (view_.DownloadMaximum > 0)
    view_.Percent = std::to_string(static_cast<long long>(std::ceil(100.0 * done / view_.DownloadMaximum))) + " %";
  view_.Speed = speed_.SpeedText(done);
  view_.EstimatedTime = speed_.RemainingTimeText(done, view_.DownloadMaximum);
  Refresh();
  ProcessMessages();
}

// On the download page unpacking comes next, so its panel appears with zeroed figures; a download
// that ends on any other page returns to the waiting panel.
void TPravloWizard::DownloadEnd() {
  if (view_.Page == tabDownloadFiles) {
    view_.DownloadPanel = 2;
    view_.DecompressionPercent = "0 %";
    view_.DecompressionProgress = 0;
  } else {
    view_.DownloadPanel = 0;
  }
  Refresh();
}

void TPravloWizard::SetDecompressionProgress(int percent) {
  view_.DecompressionPercent = std::to_string(percent) + " %";
  view_.DecompressionProgress = percent;
  Refresh();
  ProcessMessages();
}

void TPravloWizard::ClearModules() {
  view_.Modules.clear();
  view_.ChangeLog.clear();
  ++view_.ModulesRevision;
  hasUpdates_ = false;
}

// Nothing to prepare: adding and marking rows does not refresh the view, so the whole batch
// appears with EndModules.
void TPravloWizard::BeginModules() {}

// Modules must be marked before this call, as the details button takes its state from hasUpdates_
// here.
void TPravloWizard::EndModules() {
  view_.DetailsEnabled = hasUpdates_;
  Refresh();
}

// The row starts unmarked with image -1. The change log gets a heading entry at the same time, so
// the AddChange calls for a module must follow its AddModule directly.
void TPravloWizard::AddModule(int id, const std::string& caption, const std::string& installedVersion,
                              const std::string& newVersion, const std::string& installedRelease,
                              const std::string& newRelease) {
  view_.Modules.push_back({id, caption, installedVersion, newVersion, installedRelease, newRelease, -1});
  ++view_.ModulesRevision;
  view_.ChangeLog.push_back({true, id, caption});
}

// Leaves ModulesRevision alone, which counts changes of the row lists and not of the log.
void TPravloWizard::AddChange(int id, const std::string& text) { view_.ChangeLog.push_back({false, id, text}); }

// An unknown id changes nothing. Each call with `marked` set appends another copy to the updated
// rows, so a module should be marked once.
void TPravloWizard::MarkModule(int id, bool marked) {
  // The first row of the id, as the installed state is looked up by the first module of an id.
  for (auto row = view_.Modules.begin(); row != view_.Modules.end(); ++row) {
    if (row->Id != id) continue;
    // Set before the row is copied below, so that the copy carries the image too.
    row->ImageIndex = marked ? 1 : 0;
    ++view_.ModulesRevision;
    if (marked) {
      view_.UpdatedModules.push_back(*row);
      hasUpdates_ = true;
    }
    break;
  }
}

// The product name and language must be set before, as the text is composed here. The finish state
// is cleared so that a run that forgets to set one raises in FinishText.
void TPravloWizard::Show() {
  view_.Page = tabWelcome;
  view_.ProxyVisible = true;
  view_.Finished = FormatText(Text("lblFinished"), {productName_});
  finishState_ = fsNone;
  UpdateButtons();
  ShowModal();
}

// Asks only before the finish page, where closing would cut the update short. The closing itself
// is left to the OnStep handler.
void TPravloWizard::CloseClick() {
  if (view_.Page == tabFinished || Confirm(Text("sReallyCancel"))) {
    if (OnStep) OnStep(3);
  }
}

void TPravloWizard::AbortClick() {
  if (Confirm(Text("sReallyCancel")) && OnAbort) OnAbort();
}

void TPravloWizard::ProxySettingsClick() {
  if (OnProxySettings) OnProxySettings();
}
