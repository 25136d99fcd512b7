// The backup profile file: loading keeps all the profiles or none, each read leniently into a
// record, and a save of what loaded reads back the same.
#include <cstdlib>
#include <stdexcept>

#include "fuzz/support/fuzz_input.h"
#include "skygate/drive/profile_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace skygate::drive;
    const std::string path = fuzz::scratch_file("backup_profiles.json", fuzz::as_text(data, size));
    const ProfilesLoad loaded = load_backup_profiles(path);
    if (loaded.unreadable && !loaded.profiles.empty()) std::abort();
    for (const Json& p : loaded.profiles) (void)profile_json(profile_from_json(p));

    const std::string copy = fuzz::scratch_folder().file("backup_profiles_copy.json");
    try {
        save_backup_profiles(copy, loaded.profiles);
    } catch (const std::invalid_argument&) {
        return 0;  // a value without a JSON form (NaN) is refused before anything is written
    }
    const ProfilesLoad again = load_backup_profiles(copy);
    if (again.unreadable || again.profiles != loaded.profiles) std::abort();
    return 0;
}
