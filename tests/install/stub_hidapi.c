/* A library named like hidapi's hidraw library but without its functions: a machine whose hidapi
   cannot be used, for the tests of what the driver says then. */
int zt7_not_hidapi = 1;
