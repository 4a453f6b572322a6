/*
 * Changes a component's stored identity with notice to listeners, and builds its dotted identity
 * from the components above it. A change asks the listeners, stores the new value and then tells
 * those that agreed. The dotted identity grows from right to left: the walk goes from a form to
 * its parent and from anything else to its owner, until it meets a root or runs out of components.
 */
#include "Tools/_UniqueComponentHelper.h"

#include <vector>

#include "platform/UnicodeText.h"

std::string UniqueIdentOf(IUniqueComponent* component) {
  if (!component) return {};
  return platform::Utf16ToUtf8(StringDataToStr(component->GetUniqueIdent().get(), false));
}

namespace {

// The owner first, then each owned component's own tree, in component order.
void CollectListeners(TComponent* c, IUniqueComponent* changed, std::vector<TIntf<IUniqueIdentListener>>& agreed) {
  // Each listener is asked as soon as the walk reaches it, while the old identity is still stored.
  if (auto listener = c->Supports<IUniqueIdentListener>())
    if (listener->IdentChanging(changed)) agreed.push_back(listener);
  for (int i = 0; i < c->ComponentCount(); ++i)
    if (TComponent* child = c->Components(i)) CollectListeners(child, changed, agreed);
}

}  // namespace

void TUniqueComponentHelper::SetUniqueIdent(const std::string& value) {
  if (value == uniqueIdent_) return;
  // The helper lives on while its listeners are told, whatever they do to its owner.
  TIntf<IUniqueComponent> self(this);
  std::vector<TIntf<IUniqueIdentListener>> agreed;
  // A first identity replaces an empty one without notice, and so does any change after
  // DetachOwner.
  if (!uniqueIdent_.empty() && owner_) CollectListeners(owner_, this, agreed);
  uniqueIdent_ = value;
  for (auto& listener : agreed) listener->IdentChanged(this);
}

std::string TUniqueComponentHelper::QualifiedIdent() const {
  if (uniqueIdent_.empty()) return {};
  std::string result = uniqueIdent_;
  // The walk starts above the owner, whose identity is already in result. An identity "C" inside a
  // component "P" of a root form "F" gives "F.P.C".
  TComponent* c = owner_ ? owner_->Owner() : nullptr;
  while (c) {
    auto unique = c->Supports<IUniqueComponent>();
    if (c->IsForm()) {
      if (unique) {
        const std::string ident = UniqueIdentOf(unique.get());
        if (!ident.empty()) result = ident + "." + result;
        // Tested after the form's identity was added, so that a root still contributes its own
        // part.
        if (unique->IsRootComponent()) break;
      } else {
        // The form's name when it stands alone or inside a root without identity, else its
        // class name.
        bool byName = c->Parent() == nullptr;
        // The nearest parent with an identity interface decides. If a form without one comes
        // first, or no such parent exists, the class name is used.
        for (TComponent* p = c->Parent(); p; p = p->Parent()) {
          if (auto u = p->Supports<IUniqueComponent>()) {
            byName = u->IsRootComponent() && UniqueIdentOf(u.get()).empty();
            break;
          }
          if (p->IsForm()) break;
        }
        result = (byName ? c->Name() : c->ClassName()) + "." + result;
      }
      c = c->Parent();
    } else {
      if (unique) {
        result = UniqueIdentOf(unique.get()) + "." + result;
        if (unique->IsRootComponent()) break;
      }
      c = c->Owner();
    }
  }
  return result;
}

HRESULT TUniqueComponentHelper::QueryInterface(const TGUID& iid, void** obj) {
  if (iid == IUniqueComponent::IID || iid == IInterface::IID) {
    *obj = static_cast<IUniqueComponent*>(this);
    // The caller gets a reference of its own and has to release it.
    _AddRef();
    return S_OK;
  }
  *obj = nullptr;
  return E_NOINTERFACE;
}

TIntf<IStringData> TUniqueComponentHelper::GetUniqueIdent() {
  return new TStringData(platform::Utf8ToUtf16(uniqueIdent_));
}

TIntf<IStringData> TUniqueComponentHelper::GetQualifiedIdent() {
  return new TStringData(platform::Utf8ToUtf16(QualifiedIdent()));
}
