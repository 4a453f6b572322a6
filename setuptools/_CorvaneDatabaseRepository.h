#pragma once
// The database repository: one section per database connection in an XML settings file
// (custom/qeltdb.xml of an installation), overlaid by the installing user's local repository
// file of the same name, which can add connections and supply keys the installation file lacks.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "setuptools/_CorvaneDatabaseRepositoryDef.h"

class TXMLIniFile;

class TCorvaneDatabaseRepository : public TInterfacedObject, public IDatabaseRepository {
 public:
  using TChangeEvent = std::function<void(TCorvaneDatabaseRepository* sender)>;

  TCorvaneDatabaseRepository(bool usePublicDocuments, TChangeEvent onChange);
  ~TCorvaneDatabaseRepository() override;

  // Binds the repository to a file (a missing one reads as empty; a damaged one raises
  // EXMLParserError and leaves no file), merges the local repository's connection names when
  // its file exists, and chooses the current connection (firing OnChange).
  void Load(const std::string& appDir, const std::string& fileName, const std::string& title,
            const std::string& appId);

  HRESULT QueryInterface(const TGUID& iid, void** obj) override;
  std::int32_t _AddRef() override { return AddRefImpl(); }
  std::int32_t _Release() override { return ReleaseImpl(); }

  std::int32_t GetCount() override { return static_cast<std::int32_t>(sections_.size()); }
  std::int32_t GetActiveCount() override;
  std::int32_t GetActiveIndex(std::int32_t n) override;
  bool LocalRepositoryExists() override;
  TIntf<IStringData> GetName(std::int32_t index) override;
  std::int32_t GetMainIndex() override { return IndexOf(kMain); }
  std::int32_t GetOfflineIndex() override { return IndexOf(kOffline); }
  std::int32_t GetCurrentIndex() override { return currentIndex_; }
  void SetCurrentIndex(std::int32_t index) override;
  TIntf<IStringData> GetDBAccessDLL(std::int32_t index) override;
  TIntf<IStringData> GetDBHost(std::int32_t index, bool expand) override;
  TIntf<IStringData> GetDBUser(std::int32_t index) override;
  TIntf<IStringData> GetDBPassword(std::int32_t index) override;
  TIntf<IStringData> GetDatabase(std::int32_t index) override;
  TIntf<IStringData> GetStartParam(std::int32_t index) override;
  TIntf<IStringData> GetCaption(std::int32_t index) override;
  std::uint8_t GetKind(std::int32_t index) override;
  TIntf<IStringData> ReadValue(std::int32_t index, const char16_t* key) override;
  bool GetActive(std::int32_t index) override;
  TIntf<IStringListData> GetConnectionParams(std::int32_t index) override;
  std::int32_t Add(std::uint8_t kind, IStringData* name) override;
  void SetDBAccessDLL(std::int32_t index, IStringData* value) override;
  void SetDBHost(std::int32_t index, IStringData* value) override;
  void SetDBUser(std::int32_t index, IStringData* value) override;
  void SetDBPassword(std::int32_t index, IStringData* value) override;
  void SetDatabase(std::int32_t index, IStringData* value) override;
  void SetStartParam(std::int32_t index, IStringData* value) override;
  void WriteValue(std::int32_t index, const char16_t* key, IStringData* value) override;
  void SetCaption(std::int32_t index, IStringData* value) override;
  void SetActive(std::int32_t index, bool value) override;
  void SetConnectionParams(std::int32_t index, IStringListData* params) override;
  TIntf<IStringData> ExpandPath(IStringData* text) override;
  TIntf<IStringData> GetDataStoragePath() override;
  TIntf<IStringData> GetLocalSettingsStoragePath() override;
  TIntf<IStringData> GetAppDir() override;
  TIntf<IDatabaseRepository> GetLocalRepository() override;
  void Save() override;

  static constexpr const char* kMain = "MAIN_DATABASE";
  static constexpr const char* kOffline = "OfflineDB";

  // UTF-8 forms of the key access the interface methods are made of.
  std::string Value(std::int32_t index, const std::string& key);
  void Write(std::int32_t index, const std::string& key, const std::string& value);
  std::string LocalRepositoryFileName();

 private:
  std::int32_t IndexOf(const std::string& name) const;
  const std::string& Section(std::int32_t index) const;
  std::int32_t IntegerValue(std::int32_t index, const std::string& key, std::int32_t def);
  std::string OwnValue(std::int32_t index, const std::string& key) const;
  TCorvaneDatabaseRepository* LocalRepository();
  void MergeLocalRepository();
  std::string DataStoragePathValue(bool raw);
  std::string LocalSettingsStoragePathValue(bool raw);
  std::string ExpandText(const std::string& text, bool dataStorage, bool localSettings);

  std::unique_ptr<TXMLIniFile> file_;
  std::vector<std::string> sections_;  // lookups ignore case
  std::int32_t currentIndex_ = 0;
  std::string title_;
  std::string appId_;
  TChangeEvent onChange_;
  std::string appDir_;
  bool usePublicDocuments_;
  TIntf<TCorvaneDatabaseRepository> local_;
  bool isLocal_ = false;
  bool merged_ = false;
};
