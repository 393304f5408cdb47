#pragma once
#include <string_view>

#include "rookery/config/settings.hpp"

namespace rookery::session {

// The session settings with the JSON object of the "sessionConfig" key laid over
// them: its keys are the settings' names, compared without regard to case
// ("sessionname" sets SessionName), and keys of other names are ignored. Booleans
// take JSON booleans, numbers JSON integers, texts JSON strings; SessionProviderConfig
// also takes a JSON object, kept as its JSON text. Throws SessionError when the text
// is not a JSON object or a value has the wrong type; the text itself is not repeated
// in the error, since it may hold the cookie provider's key.
config::SessionSettings apply_session_config(config::SessionSettings settings,
                                             std::string_view session_config);

}  // namespace rookery::session
