// The match service's reply records for coaching lessons, and their readers, as the client names
// them: they live with the development service's in hv_services/lesson_records.hpp.
#pragma once

#include "hv_client/services/lessons.hpp"
#include "hv_services/lesson_records.hpp"

namespace hv::client {

using services::read_lesson_list_reply;
using services::read_lesson_posted_reply;
using services::read_pupil_view_reply;
using services::read_take_answer_reply;
using services::read_take_started_reply;

}  // namespace hv::client
