#pragma once
// Declarations only: the database repository's interface, the list of database connections of
// an installation. Index arguments are list indexes (outside the list: EStringListError); texts
// cross as IStringData values (released after use) or zero-terminated wide text; every getter
// returns a new value object.
#include "Tools/_InterfaceData.h"

struct IDatabaseRepository : IInterface {
  static constexpr TGUID IID = {0xD7D44B4A, 0xA552, 0x4C6A, {0x9D, 0x0D, 0x28, 0xFB, 0x6D, 0x5A, 0x53, 0xC4}};
  virtual std::int32_t GetCount() = 0;
  virtual std::int32_t GetActiveCount() = 0;
  // The index of the n-th active entry (from 0); -1 when there are not that many.
  virtual std::int32_t GetActiveIndex(std::int32_t n) = 0;
  virtual bool LocalRepositoryExists() = 0;
  virtual TIntf<IStringData> GetName(std::int32_t index) = 0;
  virtual std::int32_t GetMainIndex() = 0;
  virtual std::int32_t GetOfflineIndex() = 0;
  virtual std::int32_t GetCurrentIndex() = 0;
  virtual void SetCurrentIndex(std::int32_t index) = 0;
  virtual TIntf<IStringData> GetDBAccessDLL(std::int32_t index) = 0;
  virtual TIntf<IStringData> GetDBHost(std::int32_t index, bool expand) = 0;
  virtual TIntf<IStringData> GetDBUser(std::int32_t index) = 0;
  virtual TIntf<IStringData> GetDBPassword(std::int32_t index) = 0;
  virtual TIntf<IStringData> GetDatabase(std::int32_t index) = 0;
  virtual TIntf<IStringData> GetStartParam(std::int32_t index) = 0;
  virtual TIntf<IStringData> GetCaption(std::int32_t index) = 0;
  // 0 network, 1 local, 2 main.
  virtual std::uint8_t GetKind(std::int32_t index) = 0;
  virtual TIntf<IStringData> ReadValue(std::int32_t index, const char16_t* key) = 0;
  virtual bool GetActive(std::int32_t index) = 0;
  virtual TIntf<IStringListData> GetConnectionParams(std::int32_t index) = 0;
  virtual std::int32_t Add(std::uint8_t kind, IStringData* name) = 0;
  virtual void SetDBAccessDLL(std::int32_t index, IStringData* value) = 0;
  virtual void SetDBHost(std::int32_t index, IStringData* value) = 0;
  virtual void SetDBUser(std::int32_t index, IStringData* value) = 0;
  virtual void SetDBPassword(std::int32_t index, IStringData* value) = 0;
  virtual void SetDatabase(std::int32_t index, IStringData* value) = 0;
  virtual void SetStartParam(std::int32_t index, IStringData* value) = 0;
  virtual void WriteValue(std::int32_t index, const char16_t* key, IStringData* value) = 0;
  virtual void SetCaption(std::int32_t index, IStringData* value) = 0;
  virtual void SetActive(std::int32_t index, bool value) = 0;
  virtual void SetConnectionParams(std::int32_t index, IStringListData* params) = 0;
  virtual TIntf<IStringData> ExpandPath(IStringData* text) = 0;
  virtual TIntf<IStringData> GetDataStoragePath() = 0;
  virtual TIntf<IStringData> GetLocalSettingsStoragePath() = 0;
  virtual TIntf<IStringData> GetAppDir() = 0;
  virtual TIntf<IDatabaseRepository> GetLocalRepository() = 0;
  virtual void Save() = 0;

 protected:
  ~IDatabaseRepository() = default;
};
