# Units without widgets: the CSV reader, the target list, the summary and alert rules.
set(TOLVANE_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/znlCsvParser.h ${CMAKE_CURRENT_LIST_DIR}/znlCsvParser.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Target.h ${CMAKE_CURRENT_LIST_DIR}/Target.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TargetList.h ${CMAKE_CURRENT_LIST_DIR}/TargetList.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StatusSummary.h ${CMAKE_CURRENT_LIST_DIR}/StatusSummary.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DoNotDisturb.h ${CMAKE_CURRENT_LIST_DIR}/DoNotDisturb.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StatusRequest.h ${CMAKE_CURRENT_LIST_DIR}/StatusRequest.cpp
)
add_library(tolvane_core STATIC ${TOLVANE_CORE_SOURCES})
target_include_directories(tolvane_core PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tolvane_core PUBLIC common Qt6::Core PRIVATE quenwick_warnings)
