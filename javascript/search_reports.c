/* How dm_search_reporting's reports reach JavaScript: a function that the
 * module imports, which JavaScript gives a search as its `tried` by the
 * address that dm_js_tried holds. */
#include "dmcodec.h"

__attribute__((import_module("dmcodec"), import_name("tried"))) void dm_js_report_try(void* context, unsigned tries);

const dm_search_tried dm_js_tried = dm_js_report_try;
