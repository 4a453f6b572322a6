#pragma once
// A container of user buttons sizes itself to the buttons it shows. No container of this kind
// exists in the system; a button inside one runs AutoSizeUserButtons after its own auto size.
#include <vector>

#include "Tools/_InterfaceDataDef.h"
#include "controls/logic/_ControlTypes.h"

struct IUserButtonCallBack : IInterface {
  static constexpr TGUID IID = {0x414AFCC9, 0x8BF7, 0x47D9, {0x9F, 0x57, 0x35, 0x19, 0x9D, 0x41, 0x15, 0x23}};
  virtual void UserButtonClicked(std::int32_t index) = 0;

 protected:
  ~IUserButtonCallBack() = default;
};

class TUserButtonContainer {
 public:
  virtual ~TUserButtonContainer() = default;
  virtual bool ContainerAutoSize() const = 0;
  virtual bool Vertical() const = 0;
  // Off: the container does not grow along its axis with its buttons.
  virtual bool ExtendAlongAxis() const = 0;
  virtual int Margin() const = 0;
  virtual std::vector<TSize> VisibleControlSizes() const = 0;
  virtual TAnchors ContainerAnchors() const = 0;
  virtual TRect ContainerBounds() const = 0;
  virtual void SetContainerBounds(const TRect& bounds) = 0;
  // The size the last AutoSizeUserButtons computed.
  int SizeWidth = 0, SizeHeight = 0;
};

// Along the axis the sum of the buttons (0 when the container does not extend) plus the margin,
// across it the largest button (at least 16); both 2 more. Right and bottom anchors keep those
// edges.
void AutoSizeUserButtons(TUserButtonContainer& container);
