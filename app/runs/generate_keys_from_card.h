// The key pair of the key card as key files: "secret.key" (through computer binding when
// the user chose it), "Public.iks" and the new key in "pubkeys.key".
#pragma once

#include <string>

#include "app/helpers/key_folder_look.h"
#include "signature/frame/library.h"
#include "signature/frame/secure_buffer.h"

// Generates the pair from `card` on the software engine and writes the three files into
// `folder`. They are made in a staging folder first and replace the folder's files, as
// the run's look at the folder found them spelled, in one commit (key_folder_staging.h),
// which also takes the folder's old "private.key" and "random.bin" away when `replacing`
// (the user agreed to replace the keys there).
// `phrase` holds the code phrase as the key library takes it (windows-1251 bytes). On
// failure the folder is as it was: `errorText` and `result` say what failed and false
// comes back. On success `errorText` is the line the run's last box adds where the
// commit's staging folder could not be removed afterwards, and empty otherwise.
[[nodiscard]] bool GenerateKeysFromCard(KeyHandle* secret, KeyHandle* publicKey, const std::string& card,
                                        const SecureString& phrase, const KeyFolderLook& folder, bool link,
                                        int bits, bool replacing, int* result, std::string* errorText);
