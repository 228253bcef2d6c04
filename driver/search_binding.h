// The real search bound as the driver's search_api: its hooks called on a
// session of search/session.h.
#pragma once

#include "driver/search_api.h"
#include "search/session.h"

// The hooks of the search on session, which must outlive every use of the
// returned value; its batch hooks are those of the session's form.
search_api search_api_of(search_session& session);
