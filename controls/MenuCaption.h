#pragma once
// A name (of a tunnel, a group) shown as a menu caption: an '&' in it is a character of the
// name, not the mark of an accelerator.
#include <QString>

inline QString MenuCaption(QString name) { return name.replace(u'&', QStringLiteral("&&")); }
