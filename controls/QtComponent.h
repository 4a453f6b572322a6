#pragma once
// Qt objects seen as framework components (Tools/_Component.h): the owner is the parent object,
// the owned components are the children (then the framework components a TFrameworkObject
// keeps), a form is a window, the parent control of a widget inside a window is its parent
// widget. A view lives as long as its object.
class QObject;
class TComponent;

TComponent* ComponentOf(QObject* object);
