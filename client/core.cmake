add_library(tolvane_core STATIC
    ${CMAKE_CURRENT_LIST_DIR}/core_placeholder.cpp
)
target_include_directories(tolvane_core PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tolvane_core PUBLIC common Qt6::Core PRIVATE quenwick_warnings)
