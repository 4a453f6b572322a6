/*
 * Connects a control to the tour service of the host it sits in. The service is looked up anew for
 * each use, from the owner through IPluginComponentOwner to the host, and no pointer to it is
 * kept; registered_ alone records whether the service holds this target. Once registered, the
 * target is asked through the ILiveTourTarget methods, which fill UTF-8 strings through the DoGet
 * hooks and hand them out as UTF-16 string objects. IdentChanging and IdentChanged take the target
 * out and put it back around a change of identity.
 */
#include "Tools/_LiveTourAction.h"

#include "platform/Guid.h"
#include "platform/UnicodeText.h"

namespace {
TIntf<IStringData> Text(const std::string& s) { return new TStringData(platform::Utf8ToUtf16(s)); }
}  // namespace

std::string CreateUniqueIdent() { return platform::GUIDToString(platform::CreateGUID()); }

TCustomLiveTourAction::~TCustomLiveTourAction() {
  // A registered action's owner offered the host; should it no longer, the service is gone too.
  try {
    // An exception leaving a destructor would end the program. An unregistered action returns from
    // this call before the owner is asked for anything.
    Unregister();
  } catch (const platform::Exception&) {
  }
}

TIntf<IPluginComponentOwner> TCustomLiveTourAction::GetPluginComponentOwner() const {
  TIntf<IPluginComponentOwner> pco;
  if (owner_) pco = owner_->Supports<IPluginComponentOwner>();
  if (!pco) throw platform::Exception("Owner doesn't support IPluginComponentOwner!");
  return pco;
}

TIntf<ILiveTourService> TCustomLiveTourAction::Service() const {
  TIntf<IPluginHost> host = GetPluginComponentOwner()->GetPluginHost();
  if (!host) return {};
  return host->GetLiveTourService();
}

void TCustomLiveTourAction::Register() {
  if (registered_) return;
  if (auto service = Service()) {
    service->RegisterTarget(this);
    // Set only after RegisterTarget has returned: if that raises, or there is no service, the
    // action stays unregistered and a later Register tries again.
    registered_ = true;
  }
}

void TCustomLiveTourAction::Unregister() {
  if (!registered_) return;
  if (auto service = Service()) {
    service->UnregisterTarget(this);
    registered_ = false;
  }
}

bool TCustomLiveTourAction::IsServiceActive() const {
  auto service = Service();
  return service && service->IsActive();
}

void TCustomLiveTourAction::ReportEvent(std::int32_t value, std::uint8_t kind) {
  // registered_ is tested first because IsServiceActive goes through the owner, which raises when
  // it offers no IPluginComponentOwner.
  if (!registered_ || !IsServiceActive()) return;
  if (kind == 1 && !IsTourRunning()) return;
  if (auto service = Service()) service->ReportEvent(this, value, kind);
}

bool TCustomLiveTourAction::IsControlShown(const TComponent* control) {
  if (!control) return false;
  for (const TComponent* c = control; c; c = c->Parent()) {
    if (!c->ControlVisible() || !c->ControlEnabled() || !c->ControlHasWindow()) return false;
  }
  return true;
}

void TCustomLiveTourAction::GetControlScreenRect(const TComponent* control, QeltDialogs::TRect& rect) {
  int l = 0, t = 0, r = control->ControlWidth(), b = control->ControlHeight();
  // The rect is written only when both corners convert, else the caller's value stays. A 100 by 20
  // control with its origin at (300, 200) gives {300, 200, 400, 220}.
  if (control->ClientToScreen(l, t) && control->ClientToScreen(r, b)) rect = {l, t, r, b};
}

std::string TCustomLiveTourAction::GetComponentQualifiedIdent(TComponent* component) {
  if (!component) return {};
  auto unique = component->Supports<IUniqueComponent>();
  if (!unique) return {};
  return platform::Utf16ToUtf8(StringDataToStr(unique->GetQualifiedIdent().get(), false));
}

void TCustomLiveTourAction::DoGetTargetName(std::string& name) {
  // The fixed text goes in first, so a handler sees it and may keep or replace it.
  name = TargetName;
  if (OnGetTargetName) OnGetTargetName(this, name);
}

void TCustomLiveTourAction::DoGetTargetCaption(std::string& caption) {
  caption = TargetCaption;
  if (OnGetTargetCaption) OnGetTargetCaption(this, caption);
}

void TCustomLiveTourAction::DoGetElementRect(int, QeltDialogs::TRect& rect) { rect = {}; }

void TCustomLiveTourAction::DoGetElementTexts(int, std::string& caption, std::string& hint) {
  caption.clear();
  hint.clear();
}

void TCustomLiveTourAction::DoGetElementId(int index, std::string& id) {
  id.clear();
  if (OnGetElementId) OnGetElementId(this, index, id);
}

HRESULT TCustomLiveTourAction::QueryInterface(const TGUID& iid, void** obj) {
  *obj = nullptr;
  // Both interface bases derive from IInterface, so a plain cast to it would be ambiguous;
  // IInterface is answered through IUniqueIdentListener.
  if (iid == IInterface::IID || iid == IUniqueIdentListener::IID) {
    *obj = static_cast<IUniqueIdentListener*>(this);
  } else if (iid == ILiveTourTarget::IID) {
    *obj = static_cast<ILiveTourTarget*>(this);
  } else if (iid == IPluginComponentOwner::IID) {
    auto pco = GetPluginComponentOwner();
    return pco->QueryInterface(iid, obj);
  } else {
    return E_NOINTERFACE;
  }
  return S_OK;
}

bool TCustomLiveTourAction::IdentChanging(IUniqueComponent*) {
  // Read before Unregister clears the flag, so the result tells the state before the change.
  const bool was = registered_;
  Unregister();
  return was;
}

void TCustomLiveTourAction::IdentChanged(IUniqueComponent*) { Register(); }

TIntf<IStringData> TCustomLiveTourAction::GetTargetName() {
  std::string s;
  DoGetTargetName(s);
  return Text(s);
}

TIntf<IStringData> TCustomLiveTourAction::GetTargetCaption() {
  std::string s;
  DoGetTargetCaption(s);
  return Text(s);
}

void TCustomLiveTourAction::GetElementTexts(std::int32_t index, TIntf<IStringData>& caption,
                                            TIntf<IStringData>& hint) {
  std::string c, h;
  DoGetElementTexts(index, c, h);
  caption = Text(c);
  hint = Text(h);
}

TIntf<IStringData> TCustomLiveTourAction::GetElementId(std::int32_t index) {
  std::string s;
  DoGetElementId(index, s);
  return Text(s);
}

std::int32_t TCustomLiveTourAction::IndexOfElementId(IStringData* id) {
  const std::string wanted = platform::Utf16ToUtf8(StringDataToStr(id, true));
  const int count = DoGetElementCount();
  for (int i = 0; i < count; ++i) {
    std::string s;
    DoGetElementId(i, s);
    // With duplicate identifiers the lowest index wins.
    if (s == wanted) return i;
  }
  return -1;
}

// Counts starts and stops, so tours may overlap: after two starts and one stop the count is 1 and
// IsTourRunning still holds.
void TCustomLiveTourAction::TourRunning(std::int32_t, bool running) { tourRunning_ += running ? 1 : -1; }

bool TCustomLiveTourAction::QueryOptions(std::int32_t, bool&, bool&) { return false; }

std::int32_t TCustomLiveTourAction::QueryTexts(std::int32_t, TIntf<IStringData>& first, TIntf<IStringData>& second) {
  std::string f, s;
  const int r = DoQueryTexts(f, s);
  // An empty text leaves the caller's reference as it was instead of replacing it with an empty
  // string object.
  if (!f.empty()) first = Text(f);
  if (!s.empty()) second = Text(s);
  return r;
}
