#pragma once
// Proxy settings with every value set, for the store's and the dialog's tests.
#include "update/_CorvaneProxySettings.h"

inline TProxySettingsValues SampleProxySettings() {
  TProxySettingsValues v;
  v.UseProxy = true;
  v.UseUserPassAuth = true;
  v.ProxyHost = "proxy.example.org";
  v.ProxyPort = 3128;
  v.ProxyUser = "anna";
  v.ProxyPass = "Grüße-2026";
  return v;
}
