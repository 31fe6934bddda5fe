#pragma once

#include "core/AppConfig.h"

#include <utility>
#include <vector>

class QJsonValue;

// Every key of the configuration file: its name, the JSON type it takes and how the loader reads
// it into the record. The loader reads through this table and the configuration check judges
// the file's keys and types by it, so the two cannot drift apart.
namespace configkeys {

enum class Kind
{
    Text,
    Boolean,
    Integer,
    List
};

struct Key
{
    const char *name;
    Kind kind;
    // Takes the key's value (undefined when the key is missing) into its field.
    void (*read)(const QJsonValue &value, AppConfig &config);
};

// In the order the loader reads them.
const std::vector<Key> &all();

// The values of "profileMode" and the mode each names.
const std::vector<std::pair<const char *, ProfileMode>> &profileModeNames();

// The values of "updatePolicy" and the policy each names.
const std::vector<std::pair<const char *, UpdatePolicy>> &updatePolicyNames();

} // namespace configkeys
