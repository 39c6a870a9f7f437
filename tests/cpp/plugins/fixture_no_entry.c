/* A library without the plug-in entry symbol. */
int not_a_plugin(void) { return 7; }
