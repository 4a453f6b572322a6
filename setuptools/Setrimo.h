/* Setrimo: the setup tools library an installer loads (libSetrimo.so). Text arguments are
 * zero-terminated UTF-8; a null pointer counts as the empty text. No exception ever leaves
 * these functions. */
#ifndef SETRIMO_H
#define SETRIMO_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SETRIMO_EXPORT __attribute__((visibility("default")))

/* Makes the installation identifier AppDir/custom/UniqueApplication.cvid (once), and unless
 * DataStorePath is empty or "{extdb}": creates the data-store folder and gives the group users
 * full access (unless it lies in the maker's documents folders: then it is left alone) and
 * writes the main database connection into AppDir/custom/qeltdb.xml. True on success. */
SETRIMO_EXPORT bool VuskSetupDataStorePath(const char* AppDir, const char* DataStorePath);

/* Writes the four-part version of FileName ("0.0.0.0" without version information) into
 * OutFileName. True when written; false when FileName does not exist or writing failed. */
SETRIMO_EXPORT bool WriteFileVersionToFile(const char* FileName, const char* OutFileName);

/* Results of QeltMUSStartService. When the service could not be started, the low 16 bits hold
 * the service manager's error code (5 access denied, 123 invalid name, 1053 no answer in time,
 * 1056 already running, 1060 no such service, 1064 other) or SETRIMO_FAILED, and when the
 * registration failed as well, one of the SETRIMO_REGISTRATION_ codes is added. Those carry
 * bit 29 (which Windows error codes leave to applications) and lie above 16 bits, so no result
 * equals a service error code of another meaning. */
#define SETRIMO_OK 0
#define SETRIMO_FAILED 1                             /* anything else went wrong */
#define SETRIMO_REGISTRATION_NOT_STARTED 0x20010000  /* the registration program could not be run */
#define SETRIMO_REGISTRATION_TIMEOUT 0x20020000      /* it did not end in time and was stopped */
#define SETRIMO_REGISTRATION_FAILED 0x20030000       /* it ended with an exit code other than 0 */

/* Registers the multi-user server's service when the low byte of Install is not 0 (runs
 * InstallDir/QeltMultiUserServerSVC -install in InstallDir and waits for it), then starts the
 * service named in InstallDir/custom/qeltmussvc.cfg ([Global] ServiceName, default
 * "QeltMUSService"), also when the registration failed. A service that already runs is not
 * started again and gives 1056. 0 when the service was started. */
SETRIMO_EXPORT int32_t QeltMUSStartService(const char* InstallDir, int32_t Install);

#ifdef __cplusplus
}
#endif

#endif
